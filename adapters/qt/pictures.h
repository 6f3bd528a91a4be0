#pragma once

#include <initializer_list>

#include <QIcon>
#include <QPixmap>
#include <QString>

// A picture of the program's own, by name. Read as PNG outright: asking Qt to guess the format
// would load every image plugin there is, which costs start time and memory for nothing.
QPixmap picture(const QString& name);
QIcon pictureIcon(std::initializer_list<QString> names);
