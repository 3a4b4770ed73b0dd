#pragma once

#include <QLineEdit>

// A field for a file name: editing starts with the name selected without its extension, so that
// typing replaces "episode" in "episode.mp3".
class NVLFilenameTextField final : public QLineEdit {
    Q_OBJECT

public:
    explicit NVLFilenameTextField(QWidget* parent = nullptr);

    // The length of the name without its last extension.
    static qsizetype baseNameLength(const QString& fileName);

protected:
    void focusInEvent(QFocusEvent* event) override;
};
