#pragma once

class QLabel;
class QString;
class QWidget;

// The look the preview pane's placeholders share: opaque in the text background colour, with one
// large, dimmed, centred label.
namespace PreviewPlaceholderLook {

// Lays the label out in parent, which it makes opaque.
QLabel* centredLabel(QWidget* parent, const QString& objectName);

} // namespace PreviewPlaceholderLook
