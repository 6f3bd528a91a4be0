// What the settings file's tests have this test program do when they run it again as another
// program (Helper in settings_platform.h).

#include "tests/settings/settings_helper.h"

#include <memory>
#include <string>
#include <utility>

#include "core/settings/strip_settings.h"
#include "support/settings/disk_settings_file.h"
#include "tests/settings/faulty_disk.h"
#include "tests/settings/settings_platform.h"

using namespace settings_test;

namespace {

// A settings file that kills the process after its stop-th write.
class StoppingFile : public SettingsFile {
public:
    StoppingFile(std::unique_ptr<SettingsFile> file, int stop) : file_(std::move(file)), stop_(stop) {}
    std::string read(std::string_view section, std::string_view key, std::string_view fallback) override {
        return file_->read(section, key, fallback);
    }
    void write(std::string_view section, std::string_view key, std::string_view value) override {
        file_->write(section, key, value);
        if (++writes_ == stop_) {
            killThisProcess();
        }
    }
    void flush() override { file_->flush(); }

private:
    std::unique_ptr<SettingsFile> file_;
    int stop_;
    int writes_ = 0;
};

// The platform's storage for a program whose settings file is settingsPath, its files stopped as
// stop says: after the nth value written, or just before the new file is moved into place.
class StoppingStorage : public SettingsStorage {
public:
    StoppingStorage(const std::string& settingsPath, const std::string& stop)
        : executable_(settingsPath.substr(0, settingsPath.size() - 4)), stop_(stop) {}
    std::unique_ptr<SettingsFile> open(const std::string& path) override {
        if (stop_ == "before-move") {
            return std::make_unique<DiskSettingsFile>(
                path, std::make_unique<FaultyDisk>(platformDisk(path), Fault::KillBeforeTheMove));
        }
        const int stop = stop_ == "after-top" ? 1 : stop_ == "after-left" ? 2 : stop_ == "after-snap" ? 3 : 0;
        return std::make_unique<StoppingFile>(storage_->open(path), stop);
    }
    std::string executablePath() override { return executable_; }
    FileAccess access(const std::string& path) override { return storage_->access(path); }
    std::string userConfigFolder() override { return storage_->userConfigFolder(); }
    void makeFolder(const std::string& path) override { storage_->makeFolder(path); }

private:
    std::unique_ptr<SettingsStorage> storage_ = platformStorage();
    std::string executable_;  // the settings path without ".ini": where its settings are kept
    std::string stop_;
};

}  // namespace

int runHelper(const std::vector<std::string>& arguments) {
    try {
        // save PATH TOP LEFT SNAP STOP: the program's save, stopped at STOP (or "none").
        if (arguments.size() == 6 && arguments[0] == "save") {
            StoppingStorage storage(arguments[1], arguments[5]);
            StripSettings(storage).save(Point{std::stoi(arguments[3]), std::stoi(arguments[2])},
                                        arguments[4] == "1");
            return 0;
        }
        // keys PATH WRITER COUNT: COUNT saves of one key each, in order.
        if (arguments.size() == 4 && arguments[0] == "keys") {
            const std::unique_ptr<SettingsStorage> storage = platformStorage();
            for (int i = 0; i < std::stoi(arguments[3]); ++i) {
                auto file = storage->open(arguments[1]);
                file->write("Writer" + arguments[2], keyName(i), valueOf(std::stoi(arguments[2]), i));
                file->flush();
            }
            return 0;
        }
    } catch (const std::exception&) {
        return 1;
    }
    return 2;
}
