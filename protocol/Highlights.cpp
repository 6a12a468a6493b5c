/*
 * Searches upper-cased copies for the nickname standing as a whole word.
 */
#include "protocol/Highlights.h"

#include "protocol/TextHelpers.h"

#include <cstring>

namespace {

bool isNicknameCharacter(char c)
{
    // strchr also finds the terminating NUL, so '\0' is ruled out first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("[]\\`_^{|}-", c));
}

} // namespace

bool namesNickname(const QByteArray& text, const QByteArray& nickname)
{
    if (nickname.isEmpty())
        return false;
    const QByteArray folded = asciiUpper(text);
    const QByteArray wanted = asciiUpper(nickname);
    // A failed match moves on one character: "me" in "meet me" fails at 0, then matches at 5.
    for (qsizetype at = folded.indexOf(wanted); at >= 0; at = folded.indexOf(wanted, at + 1)) {
        const qsizetype after = at + wanted.size();
        if ((at == 0 || !isNicknameCharacter(folded[at - 1])) &&
            (after == folded.size() || !isNicknameCharacter(folded[after])))
            return true;
    }
    return false;
}
