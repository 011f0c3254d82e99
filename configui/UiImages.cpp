/*
 * Loads interface pictures from Qt resources by id; a missing resource gives a null pixmap.
 */
#include "configui/UiImages.h"

#include <QString>

QPixmap LoadUiIcon(int id)
{
    return QPixmap(QStringLiteral(":/configui/icon_%1.xpm").arg(id));
}

QPixmap LoadUiBitmap(int id)
{
    return QPixmap(QStringLiteral(":/configui/bitmap_%1.xpm").arg(id));
}
