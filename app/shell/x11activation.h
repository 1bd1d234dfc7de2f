// Bringing our own window to the front on X11 after another program had the focus (the file
// chooser's process). Qt asks with the time of the last event it saw, which is older than the
// other program's focus change, so the server or the window manager refuses it. This asks
// with a fresh server time instead.
#pragma once

#include <QWindow>

namespace X11Activation {

// False where the platform is not X11 or the display cannot be reached.
bool activate(QWindow *window);

} // namespace X11Activation
