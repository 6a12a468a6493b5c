#include "protocol/ServerFeatures.h"

#include <QList>

void ServerFeatures::read(const QList<QByteArray>& tokens)
{
    for (const QByteArray& token : tokens) {
        if (token.startsWith("PREFIX=")) {
            // PREFIX=(qaohv)~&@%+; an empty value means no ranks at all.
            const QByteArray value = token.mid(7);
            const qsizetype close = value.indexOf(')');
            if (value.startsWith('(') && close > 0 && value.size() - close - 1 == close - 1) {
                prefixModes = value.mid(1, close - 1);
                prefixSymbols = value.mid(close + 1);
            } else if (value.isEmpty()) {
                prefixModes.clear();
                prefixSymbols.clear();
            }
        } else if (token.startsWith("CHANMODES=")) {
            const QList<QByteArray> kinds = token.mid(10).split(',');
            listModes = kinds.value(0);
            alwaysParameterModes = kinds.value(1);
            setParameterModes = kinds.value(2);
        } else if (token.startsWith("STATUSMSG=")) {
            statusMessageSymbols = token.mid(10);
        }
    }
}

bool ServerFeatures::takesParameter(char mode, bool adding) const
{
    return prefixModes.contains(mode) || listModes.contains(mode) ||
           alwaysParameterModes.contains(mode) || (adding && setParameterModes.contains(mode));
}
