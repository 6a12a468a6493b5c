#pragma once

#include "platform/Text.h"

#include <QList>
#include <QStringView>

// The http://, https://, irc:// and ircs:// links in a line of text, in order. A link ends at a
// blank; the punctuation after it that closes a sentence or a quote is not part of it, nor a
// closing bracket that has no opening one in the link.
QList<TextSpan> findLinks(QStringView text);
