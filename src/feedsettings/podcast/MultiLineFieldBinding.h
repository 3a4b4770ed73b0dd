#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class NVLLibraryObject;
class NVLResizingTextField;

namespace nvl {
class ManagedObjectContext;
}

// A wrapping text field bound to one text of a library object: it shows the model's text (not
// over what the person is typing) and writes the typed text as one undo step when the field loses
// the focus or the pane moves to another feed, into the object the text was shown for.
class MultiLineFieldBinding final : public QObject {
    Q_OBJECT

public:
    using Target = std::function<NVLLibraryObject*()>;
    MultiLineFieldBinding(NVLResizingTextField* field, Target target, QString key, QString actionName);

    // The target's text into the field; remembers the target as the one typed text goes to.
    void show();
    void commit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NVLResizingTextField* m_field;
    Target m_target;
    QString m_key;
    QString m_actionName;
    QPointer<nvl::ManagedObjectContext> m_context;
    nvl::ManagedObjectID m_objectID;
};
