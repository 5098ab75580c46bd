/*
 * Tells board types apart by the firmware text's prefix alone.
 */
#include "boardtype.h"

#include "boardvalues.h"

#include <QString>

int Board::boardTypeOf(QStringView firmware)
{
    // The match is case-sensitive; empty text gives QX31.
    return firmware.startsWith(QLatin1String("QX44")) ? Board::QX44 : Board::QX31;
}
