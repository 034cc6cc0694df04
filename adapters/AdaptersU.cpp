/*
 * Keeps the adapter classes in one function-local vector that RegisterAdapter appends to and the
 * other members read by position. RegisterStandardAdapters fills it once per process, so the first
 * entries keep fixed indexes.
 */
#include "adapters/AdaptersU.h"

#include "adapters/Firebird20AdapterU.h"
#include "adapters/InterbaseAdapterU.h"
#include "adapters/MySQLAdapterU.h"
#include "adapters/PostgreSQLAdapterU.h"
#include "adapters/SQLiteAdapterU.h"
#include "base/ExceptionsU.h"

namespace {

std::vector<TAdapterClass>& Registry() {
    // Built on first call, so a registration made from another file's static initializer still
    // finds it constructed.
    static std::vector<TAdapterClass> registry;
    return registry;
}

} // namespace

void TAdapters::RegisterAdapter(const TAdapterClass& adapterClass) {
    Registry().push_back(adapterClass);
}

std::vector<std::string> TAdapters::GetAdapterNames() {
    std::vector<std::string> names;
    for (const auto& adapter : Registry())
        names.push_back(adapter.Name);
    return names;
}

const TAdapterClass& TAdapters::GetAdapter(int index) {
    if (index < 0 || index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return Registry()[size_t(index)];
}

int TAdapters::Count() { return int(Registry().size()); }

void RegisterStandardAdapters() {
    // C++ runs a static's initializer once, even with concurrent callers, so later calls register
    // nothing twice.
    static const bool registered = [] {
        TAdapters::RegisterAdapter(AdapterClass<TInterbaseReader>("TInterbaseReader"));
        TAdapters::RegisterAdapter(AdapterClass<TMySQLReader>("TMySQLReader"));
        TAdapters::RegisterAdapter(AdapterClass<TFirebird20Reader>("TFirebird20Reader"));
        // Added after the three the stored projects know by index.
        TAdapters::RegisterAdapter(AdapterClass<TPostgreSQLReader>("TPostgreSQLReader"));
        TAdapters::RegisterAdapter(AdapterClass<TSQLiteReader>("TSQLiteReader"));
        return true;
    }();
    (void)registered;
}
