#pragma once

#include <QAbstractListModel>
#include <QList>

namespace varnesk {

// A list model of rows that carry their own key (Row::key()) and compare by value. replace()
// brings the rows to a new list row by row: removals, moves, inserts and dataChanged for rows
// whose value changed; never a reset. A subclass MUST give data() for a row and roleNames().
template<typename Row>
class KeyedListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        return rowData(m_rows.at(index.row()), role);
    }
    const QList<Row> &rows() const { return m_rows; }

    void replace(const QList<Row> &next)
    {
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            if (indexIn(next, m_rows.at(i).key()) < 0) {
                beginRemoveRows({}, int(i), int(i));
                m_rows.removeAt(i);
                endRemoveRows();
            }
        }
        for (qsizetype i = 0; i < next.size(); ++i) {
            const Row &row = next.at(i);
            const qsizetype at = indexIn(m_rows, row.key(), i);
            if (at < 0) {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(i, row);
                endInsertRows();
                continue;
            }
            if (at != i) {
                beginMoveRows({}, int(at), int(at), {}, int(i));
                m_rows.move(at, i);
                endMoveRows();
            }
            if (!(m_rows.at(i) == row)) {
                m_rows[i] = row;
                const QModelIndex changed = index(int(i));
                Q_EMIT dataChanged(changed, changed);
            }
        }
    }

protected:
    virtual QVariant rowData(const Row &row, int role) const = 0;

private:
    template<typename K>
    static qsizetype indexIn(const QList<Row> &rows, const K &key, qsizetype from = 0)
    {
        for (qsizetype i = from; i < rows.size(); ++i)
            if (rows.at(i).key() == key)
                return i;
        return -1;
    }

    QList<Row> m_rows;
};

} // namespace varnesk
