#pragma once

#include <initializer_list>
#include <memory>

#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;
class QSvgRenderer;

// A picture of the program's own, by name. Read as PNG outright: asking Qt to guess the format
// would load every image plugin there is, which costs start time and memory for nothing.
QPixmap picture(const QString& name);
QIcon pictureIcon(std::initializer_list<QString> names);

// A picture of the strip, drawn from its vector source at whatever size the painter asks for: at
// any scale factor its edges are as sharp as the screen's pixels allow.
class VectorPicture {
public:
    explicit VectorPicture(const QString& name);
    ~VectorPicture();
    VectorPicture(const VectorPicture&) = delete;
    VectorPicture& operator=(const VectorPicture&) = delete;

    // Draws the whole picture into a rectangle of the painter's coordinates.
    void draw(QPainter& painter, const QRectF& where) const;

private:
    std::unique_ptr<QSvgRenderer> renderer_;
};
