#pragma once

#include <QByteArray>
#include <QString>

// The wire carries bytes. What is shown decodes them as UTF-8, and every byte that is not part of
// a valid UTF-8 sequence (overlong forms and surrogates included) stands for its Latin-1 character.
QString displayText(const QByteArray& bytes);

// What the user typed, as the bytes that go on the wire.
QByteArray wireText(const QString& text);
