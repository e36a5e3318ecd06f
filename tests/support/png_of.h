#pragma once

// Test pictures as a server sends them: a QImage written as PNG bytes.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <string>

inline std::string png_of(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}
