#include "adapters/qt/pictures.h"

#include <QImageReader>

QPixmap picture(const QString& name) {
    QImageReader reader(QStringLiteral(":/%1.png").arg(name), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon pictureIcon(std::initializer_list<QString> names) {
    QIcon icon;
    for (const QString& name : names) {
        icon.addPixmap(picture(name));
    }
    return icon;
}
