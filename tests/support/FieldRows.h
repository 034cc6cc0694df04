// Schema model entries as comparable rows, for the adapter tests.
#pragma once

#include "model/ModelU.h"

#include <ostream>
#include <string>
#include <vector>

// One field as plain values, so tests can compare whole lists with == and print a differing row
// with the operator below.
struct TFieldRow {
    std::string Name, Type;
    int Length, Precision, Scale;
    bool NotNull;
    bool operator==(const TFieldRow& o) const {
        return Name == o.Name && Type == o.Type && Length == o.Length && Precision == o.Precision &&
               Scale == o.Scale && NotNull == o.NotNull;
    }
};

inline std::ostream& operator<<(std::ostream& os, const TFieldRow& r) {
    return os << r.Name << " " << r.Type << " " << r.Length << " " << r.Precision << " " << r.Scale
              << " " << (r.NotNull ? "NOT NULL" : "null");
}

// Keeps the list's order, so two lists compare equal only when the same fields come in the same
// order.
inline std::vector<TFieldRow> Rows(const TFieldList& list) {
    std::vector<TFieldRow> rows;
    for (const auto& f : list)
        rows.push_back({f->FieldName(), f->FieldType(), f->FieldLength(), f->Precision(),
                        f->Scale(), f->NotNull()});
    return rows;
}
