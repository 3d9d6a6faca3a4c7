#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// One group of PLC error texts: the group's name (a driver ID as eight
// upper-case hexadecimal digits, or "ALL") and its texts by code key (the code
// as four upper-case hexadecimal digits).
class CMapPLCErrorStr {
public:
    explicit CMapPLCErrorStr(QString name = QString()) : m_name(std::move(name)) {}
    virtual ~CMapPLCErrorStr() = default;
    CMapPLCErrorStr(const CMapPLCErrorStr&) = delete;
    CMapPLCErrorStr& operator=(const CMapPLCErrorStr&) = delete;

    const QString& GetName() const { return m_name; }
    void SetAt(const QString& key, const QString& text) { m_texts.insert(key, text); }
    // The text of a code key (compared exactly); false when the group lacks it.
    bool Lookup(const QString& key, QString& text) const
    {
        const auto it = m_texts.constFind(key);
        if (it == m_texts.constEnd())
            return false;
        text = it.value();
        return true;
    }
    int GetCount() const { return static_cast<int>(m_texts.size()); }

private:
    QString m_name;
    QHash<QString, QString> m_texts;
};

// The error-text groups of a connection in file order.
using CPLCErrorGroups = std::vector<std::unique_ptr<CMapPLCErrorStr>>;
