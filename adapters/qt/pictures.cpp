/*
 * Loads the program's pictures by name from its Qt resources: PNG for pixmaps and icons, SVG for
 * drawing at any size.
 */
#include "adapters/qt/pictures.h"

#include <QImageReader>
#include <QSvgRenderer>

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

VectorPicture::VectorPicture(const QString& name)
    : renderer_(std::make_unique<QSvgRenderer>(QStringLiteral(":/%1.svg").arg(name))) {}

// Defined here, where QSvgRenderer is a complete type: unique_ptr needs that to delete it.
VectorPicture::~VectorPicture() = default;

void VectorPicture::draw(QPainter& painter, const QRectF& where) const {
    renderer_->render(&painter, where);
}
