#pragma once

class NVLFeedItem;
class QWidget;

// The one place where the item window builds the form it shows: the window knows the form through
// this function only, so the form can change without the window.
QWidget* createItemEditForm(NVLFeedItem* item, QWidget* parent);
