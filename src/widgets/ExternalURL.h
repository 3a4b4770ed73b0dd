#pragma once

#include <QUrl>

class QMessageBox;
class QWidget;

// The one way a window opens an outside address (a link of a description, an enclosure's
// address): web and mail addresses go to the desktop's handler at once; any other scheme (file,
// a custom application's) may start a program or open a local file that a feed named, so the
// person is asked first, in an alert over the window.
namespace ExternalURL {

// http, https and mailto.
bool opensWithoutAsking(const QUrl& url);

// Opens the address or asks first. Nothing happens for an empty or malformed address. The
// question's box is answered later (window-modal); it is returned for tests, null when none was
// asked.
QMessageBox* open(const QUrl& url, QWidget* window);

} // namespace ExternalURL
