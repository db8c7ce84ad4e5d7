#pragma once

#include <QIcon>

// The program's icon in every size the desktop's icon theme gets (16 to 256 pixels, drawn for each
// size), and its scalable picture for any other size, so that a panel, a task switcher or a
// high-DPI title bar never shows a blurred enlargement.
QIcon programIcon();
