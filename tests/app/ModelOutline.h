#pragma once

#include <QAbstractItemModel>
#include <QStringList>

// The rows' titles below parent, each row's children in parentheses after it: "A(B,C)".
inline QStringList outline(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    QStringList result;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QString text = index.data(Qt::DisplayRole).toString();
        if (model.rowCount(index) > 0) {
            text += QLatin1Char('(') + outline(model, index).join(QLatin1Char(',')) + QLatin1Char(')');
        }
        result.append(text);
    }
    return result;
}
