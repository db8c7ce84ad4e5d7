#pragma once

#include <QString>

// Shows a failure as a desktop notification, through the freedesktop notification service on the
// session bus, for a user who started ZORNIVEX from the menu and sees no standard error. Returns
// whether the service took it; false at once when there is no session bus or no such service, and
// after a short wait when the service does not answer.
bool notifyDesktop(const QString& summary, const QString& body);
