#pragma once
// Base64 decoding (RFC 2045): characters outside the alphabet, line breaks included, are
// skipped wherever they stand, "=" ends the data, and a last group cut short still gives
// the bytes it holds.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace base64 {

QByteArray Decode(QByteArrayView text);

// Decodes and writes the bytes to the file (created 0600 when missing, emptied first).
// Throws zelto::VbError when the file cannot be written.
void DecodeToFile(QByteArrayView text, const QString &fileName);

// Decodes the base64 content of one file into another; an empty input file is an error.
void DecodeFile(const QString &inputFile, const QString &outputFile);

} // namespace base64
