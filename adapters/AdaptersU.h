// The registry of adapter classes, filled once at start-up in a fixed order.
#pragma once

#include "adapters/InterfacesU.h"

#include <functional>
#include <string>
#include <vector>

// An adapter class with its class-level services.
struct TAdapterClass {
    std::string Name;
    std::function<IDBInfoReaderRef()> Create;
    std::function<std::string()> GetConnectionStringHelp;
    std::function<std::string()> GetConnectionStringSample;
};

// Describes an adapter class T under its class name.
template <typename T> TAdapterClass AdapterClass(const std::string& name) {
    return {name, [] { return IDBInfoReaderRef(std::make_shared<T>()); },
            &T::GetConnectionStringHelp, &T::GetConnectionStringSample};
}

class TAdapters {
public:
    TAdapters() = delete;
    // Appends a class at the end; no check for duplicates.
    static void RegisterAdapter(const TAdapterClass& adapterClass);
    // The names in registration order.
    static std::vector<std::string> GetAdapterNames();
    // The class at the index; "List index out of bounds (%d)" outside the registry.
    static const TAdapterClass& GetAdapter(int index);
    static int Count();
};

// Registers TInterbaseReader, TMySQLReader, TFirebird20Reader, TPostgreSQLReader and
// TSQLiteReader, in this order, once: stored projects and indexes keep the first three's meaning.
void RegisterStandardAdapters();
