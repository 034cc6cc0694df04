#include "adapters/dbExpressU.h"

#include "adapters/SchemaDetailsU.h"

#include "dialogs/DialogsU.h"
#include "base/ExceptionsU.h"
#include "base/ScopeGuardU.h"
#include "base/SysUtilsU.h"

#include <soci/soci.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace {

// A database error's text with every occurrence of the password masked: database clients may
// echo the connection parameters they were given.
std::string Redact(std::string message, const std::string& secret) {
    if (secret.empty())
        return message;
    for (size_t p = message.find(secret); p != std::string::npos;
         p = message.find(secret, p + 4))
        message.replace(p, secret.size(), "****");
    return message;
}

// Backend libraries stay loaded for the life of the process once opened. Connections open on
// several threads (the Firebird adapter's second connection), so the table has a lock.
void* LoadLibrary(const std::string& name, int flags) {
    static std::mutex mutex;
    static std::map<std::string, void*> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = loaded.find(name);
    if (it != loaded.end())
        return it->second;
    ::dlerror();
    void* handle = ::dlopen(name.c_str(), flags);
    if (!handle) {
        const char* reason = ::dlerror();
        throw EDatabaseError("Cannot load the library \"" + name + "\": " +
                             (reason ? reason : "unknown reason"));
    }
    loaded[name] = handle;
    return handle;
}

// The Firebird backend frees its statements and ends its transaction in destructors, and throws
// there when the connection is gone, which ends the process. What cannot be freed or ended
// beforehand, where the error can be caught, stays unused and reachable until the process ends.
struct TKept {
    std::mutex Mutex;
    std::vector<std::unique_ptr<soci::session>> Sessions;
    std::vector<soci::statement> Statements;
};

TKept& Kept() {
    static auto* kept = new TKept;
    return *kept;
}

void KeepForever(std::unique_ptr<soci::session> session) {
    std::lock_guard<std::mutex> lock(Kept().Mutex);
    Kept().Sessions.push_back(std::move(session));
}

// Frees the statement now; its destructor then has nothing left to do.
void FreeStatement(soci::statement& statement) {
    try {
        statement.clean_up();
    } catch (const soci::soci_error&) {
        // A copy shares the statement: it is never destroyed.
        std::lock_guard<std::mutex> lock(Kept().Mutex);
        Kept().Statements.push_back(statement);
    }
}

// "host:port" taken apart; a host with several colons is an IPv6 address without a port.
std::pair<std::string, std::string> HostAndPort(const std::string& hostName) {
    const size_t colon = hostName.rfind(':');
    if (colon == std::string::npos || hostName.find(':') != colon)
        return {hostName, std::string()};
    return {hostName.substr(0, colon), hostName.substr(colon + 1)};
}

bool HasBlank(const std::string& value) {
    return value.find_first_of(" \t\n\v\f\r") != std::string::npos;
}

// A value for the Firebird backend's connect string, which takes a value as it stands up to the
// next blank, or between double quotes that cannot be escaped. False when the value cannot be
// written that way (a blank and a double quote, or a leading double quote).
bool FirebirdValue(const std::string& value, std::string& written) {
    if (!HasBlank(value) && (value.empty() || value[0] != '"')) {
        written = value;
        return true;
    }
    if (value.find('"') != std::string::npos)
        return false;
    written = "\"" + value + "\"";
    return true;
}

// A value for the MySQL backend's connect string: single quotes, with "\" escaping a quote or
// a backslash inside them.
std::string MySQLValue(const std::string& value) {
    if (!value.empty() && !HasBlank(value) && value.find_first_of("'\"\\") == std::string::npos)
        return value;
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// A value for the SQLite backend's connect string, which takes a value up to the next blank
// (tabs and other characters included), or from a leading double quote to the next double
// quote after a blank. False when the value cannot be written that way (a blank with a double
// quote, a leading double quote or a leading blank).
bool SQLiteValue(const std::string& value, std::string& written) {
    const bool blank = value.find(' ') != std::string::npos;
    if (!value.empty() && value[0] == '"')
        return false;
    if (!blank) {
        written = value;
        return true;
    }
    if (value[0] == ' ' || value.find('"') != std::string::npos)
        return false;
    written = "\"" + value + "\"";
    return true;
}

// A value for a libpq connection URI: every byte but the unreserved characters percent-encoded.
// The SOCI backend splits its connect string at blanks and joins the pieces again, which a
// quoted conninfo value with blanks does not survive; an encoded URI holds no blank.
std::string LibpqUriValue(const std::string& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

// One value of a row. The integer of a text is read when it is asked for: most texts are
// never read as numbers.
struct TField {
    bool Null = true;
    bool IsText = false;
    std::string Text;
    long long Integer = 0;
};

// A text as a number: the digits after any leading blanks and control characters.
long long TextAsInteger(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 33)
        ++at;
    return std::strtoll(text.c_str() + at, nullptr, 10);
}

} // namespace

std::string TrimBlanks(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) < 33)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) < 33)
        --e;
    return text.substr(b, e - b);
}

// ---------------------------------------------------------------------------------------------
// TConnectionString

TConnectionString::TConnectionString(const std::string& text) {
    size_t p = 0;
    const size_t n = text.size();
    while (p < n) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
            FItems.push_back(item);
            // Characters after the closing quote, up to the next ";", form one more item.
            if (p < n && text[p] != ';') {
                size_t semi = text.find(';', p);
                size_t end = semi == std::string::npos ? n : semi;
                FItems.push_back(text.substr(p, end - p));
                p = end;
            }
            if (p < n && text[p] == ';')
                ++p;
            continue;
        }
        size_t semi = text.find(';', p);
        size_t end = semi == std::string::npos ? n : semi;
        FItems.push_back(text.substr(p, end - p));
        p = end + 1;
    }
}

std::string TConnectionString::Value(const std::string& name) const {
    for (const auto& item : FItems) {
        size_t eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        if (SameText(item.substr(0, eq), name))
            return item.substr(eq + 1);
    }
    return std::string();
}

// ---------------------------------------------------------------------------------------------
// TSQLConnection

class TSQLConnection::TImpl {
public:
    ~TImpl() { RemoveLink(); }

    // A path the Firebird client cannot be given reaches it through a symbolic link in a private
    // folder of ours, removed when the connection closes (a killed process leaves it behind in
    // the temporary folder, which holds nothing but the link).
    std::string LinkTo(const std::string& path) {
        RemoveLink();
        std::string target = path;
        if (target.empty() || target[0] != '/') {
            char* cwd = ::getcwd(nullptr, 0);
            if (!cwd)
                throw EDatabaseError("Cannot find the working folder: " +
                                     std::string(std::strerror(errno)));
            target = std::string(cwd) + "/" + target;
            ::free(cwd);
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = (tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp")) +
                             "/plintor-db-XXXXXX";
        if (!::mkdtemp(folder.data()))
            throw EDatabaseError("Cannot create a folder for the database link: " +
                                 std::string(std::strerror(errno)));
        LinkFolder = folder;
        Link = folder + "/database";
        LinkTarget = path;
        if (::symlink(target.c_str(), Link.c_str()) != 0)
            throw EDatabaseError("Cannot create a link in " + folder + ": " +
                                 std::string(std::strerror(errno)));
        return Link;
    }

    // The database's messages name the link; the user knows the path.
    std::string Unlinked(std::string message) const {
        if (Link.empty())
            return message;
        for (size_t p = message.find(Link); p != std::string::npos;
             p = message.find(Link, p + LinkTarget.size()))
            message.replace(p, Link.size(), LinkTarget);
        return message;
    }

    void RemoveLink() {
        if (LinkFolder.empty())
            return;
        ::unlink(Link.c_str());
        ::rmdir(LinkFolder.c_str());
        LinkFolder.clear();
        Link.clear();
    }

    // Replaced by a fresh one when a lost connection leaves the old one to KeepForever.
    std::unique_ptr<soci::session> Session = std::make_unique<soci::session>();
    bool Open = false;
    std::string LinkFolder;
    std::string Link;
    std::string LinkTarget;
};

TSQLConnection::TSQLConnection() : FImpl(std::make_unique<TImpl>()) {}

TSQLConnection::~TSQLConnection() {
    try {
        Close();
    } catch (...) {
        // Destruction reports nothing.
    }
}

std::string TSQLConnection::Param(const std::string& name) const {
    for (const auto& [key, value] : Params)
        if (SameText(key, name))
            return value;
    return std::string();
}

void TSQLConnection::Open() {
    if (FImpl->Open)
        return;
    const std::string password = Param("password");
    try {
        // The client library first, so that a missing one is named as such.
        if (!VendorLib.empty())
            LoadLibrary(VendorLib, RTLD_NOW | RTLD_GLOBAL);
        void* backend = LoadLibrary(LibraryName, RTLD_NOW | RTLD_GLOBAL);
        ::dlerror();
        auto entry = reinterpret_cast<soci::backend_factory const* (*)()>(
            ::dlsym(backend, GetDriverFunc.c_str()));
        if (!entry)
            throw EDatabaseError("The library \"" + LibraryName + "\" has no entry \"" +
                                 GetDriverFunc + "\"");

        std::string connect;
        auto append = [&](const char* key, const std::string& written) {
            connect += std::string(connect.empty() ? "" : " ") + key + "=" + written;
        };
        if (SameText(DriverName, "Interbase")) {
            auto add = [&](const char* key, const std::string& value) {
                if (value.empty())
                    return;
                std::string written;
                if (!FirebirdValue(value, written))
                    throw EDatabaseError(std::string("The connection parameter \"") + key +
                                         "\" holds a double quote with a blank or at its start, "
                                         "which the Firebird client cannot be given");
                append(key, written);
            };
            // "host:path"; an empty host means a local file opened by the embedded engine.
            std::string database = Param("Database");
            bool local = !database.empty() && database[0] == ':';
            if (local)
                database.erase(0, 1);
            std::string written;
            if (local && !FirebirdValue(database, written))
                database = FImpl->LinkTo(database);
            add("service", database);
            add("user", Param("user_name"));
            add("password", password);
        } else if (SameText(DriverName, "MySQL")) {
            auto add = [&](const char* key, const std::string& value) {
                if (!value.empty())
                    append(key, MySQLValue(value));
            };
            const auto [host, port] = HostAndPort(Param("HostName"));
            add("db", Param("Database"));
            add("host", host);
            add("port", port);
            add("user", Param("user_name"));
            add("password", password);
        } else if (SameText(DriverName, "SQLite")) {
            // Read-only: nothing is ever written, and a missing file is an error ("unable to open
            // database file") rather than a new empty database.
            const std::string database = Param("Database");
            if (database.empty())
                throw EDatabaseError("unable to open database file: no Database given");
            std::string written;
            if (!SQLiteValue(database, written) && !SQLiteValue(FImpl->LinkTo(database), written))
                throw EDatabaseError("The database path cannot be given to the SQLite backend");
            append("db", written);
            connect += " readonly=1";
        } else if (SameText(DriverName, "PostgreSQL")) {
            // A URI with every parameter in its query part. The items handed on come first: of
            // two values of one keyword libpq takes the last, so the adapter's own win.
            connect = "postgresql://";
            char separator = '?';
            auto add = [&](const std::string& key, const std::string& value) {
                if (value.empty())
                    return;
                connect += separator + key + "=" + LibpqUriValue(value);
                separator = '&';
            };
            const std::string prefix = "libpq:";
            for (const auto& [name, value] : Params) {
                if (name.compare(0, prefix.size(), prefix) != 0)
                    continue;
                const std::string keyword = name.substr(prefix.size());
                // A keyword is letters, digits and "_"; anything else would change the URI's
                // other items.
                if (keyword.empty() ||
                    keyword.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") !=
                        std::string::npos)
                    throw EDatabaseError("The connection parameter \"" + keyword +
                                         "\" is no libpq parameter name");
                add(keyword, value);
            }
            const auto [host, port] = HostAndPort(Param("HostName"));
            add("host", host);
            add("port", port);
            add("dbname", Param("Database"));
            add("user", Param("user_name"));
            add("password", password);
        } else {
            throw EDatabaseError("Unknown driver \"" + DriverName + "\"");
        }
        FImpl->Session->open(*entry(), connect);
        FImpl->Open = true;
    } catch (const soci::soci_error& e) {
        const std::string message = FImpl->Unlinked(Redact(e.what(), password));
        FImpl->RemoveLink();
        throw EDatabaseError(message);
    } catch (const EDatabaseError& e) {
        const std::string message = FImpl->Unlinked(Redact(e.Message(), password));
        FImpl->RemoveLink();
        throw EDatabaseError(message);
    }
}

void TSQLConnection::Close() {
    if (!FImpl->Open)
        return;
    FImpl->Open = false;
    // The transaction is ended here rather than in the Firebird backend's destructor (TKept).
    if (SameText(DriverName, "Interbase")) {
        // A rollback with no transaction open does not reach the server, so a lost connection
        // may only show in the detach, inside the backend's destructor: asked for first.
        bool usable = false;
        try {
            FImpl->Session->rollback();
            usable = FImpl->Session->is_connected();
        } catch (const soci::soci_error&) {
        }
        if (!usable) {
            KeepForever(std::move(FImpl->Session));
            FImpl->Session = std::make_unique<soci::session>();
        }
    }
    FImpl->Session->close();
    FImpl->RemoveLink();
}

bool TSQLConnection::Connected() const { return FImpl->Open; }

std::vector<std::string> TSQLConnection::GetTableNames() {
    TSQLQuery query(*this);
    if (SameText(DriverName, "MySQL"))
        query.SQL = "select table_name as table_name from information_schema.tables "
                    "where table_schema = database()";
    else if (SameText(DriverName, "PostgreSQL")) {
        // Tables, partitioned tables, views, materialized views and foreign tables of the one
        // schema; the schema is a bound value.
        query.SQL = "select cast(c.relname as text) as table_name from pg_class c "
                    "join pg_namespace n on n.oid = c.relnamespace "
                    "where n.nspname = :schema and c.relkind in ('r', 'p', 'v', 'm', 'f')";
        query.ParamValues = {Param("Schema")};
    } else if (SameText(DriverName, "SQLite"))
        // "_" is a wildcard of like: escaped, so only SQLite's own "sqlite_" tables are left out.
        query.SQL = "select name as table_name from sqlite_master "
                    "where type in ('table', 'view') and name not like 'sqlite\\_%' escape '\\'";
    else
        query.SQL = "select rdb$relation_name from rdb$relations "
                    "where coalesce(rdb$system_flag, 0) = 0";
    query.Open();
    std::vector<std::string> names;
    for (; !query.Eof(); query.Next())
        // SQLite and PostgreSQL keep the blanks around a quoted name: they are part of it.
        names.push_back(SameText(DriverName, "SQLite") || SameText(DriverName, "PostgreSQL")
                            ? query.FieldAsString("table_name")
                            : TrimBlanks(query.FieldAsString(SameText(DriverName, "MySQL")
                                                                 ? "table_name"
                                                                 : "rdb$relation_name")));
    query.Close();
    std::sort(names.begin(), names.end());
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    return names;
}

void RethrowWithContext(const std::string& context) {
    try {
        throw;
    } catch (const EConnectionLost& e) {
        throw EConnectionLost(context + ": " + e.Message());
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(context + ": " + e.Message());
    }
}

std::string ColumnsReadContext(const std::string& tableName, bool keys) {
    return (keys ? "Cannot read the primary key of table \""
                 : "Cannot read the columns of table \"") +
           tableName + "\"";
}

void OpenColumnsQuery(TSQLQuery& query, const std::string& tableName, bool keys) {
    try {
        query.Open();
    } catch (const EDatabaseError&) {
        RethrowWithContext(ColumnsReadContext(tableName, keys));
    }
}

// ---------------------------------------------------------------------------------------------
// TSQLQuery

class TSQLQuery::TImpl {
public:
    explicit TImpl(TSQLConnection& connection) : Connection(connection) {}
    TSQLConnection& Connection;
    // The names of the columns, and the rows one after the other, Names.size() values a row, in
    // blocks of BlockRows rows: a schema read holds tens of thousands of rows, which few
    // allocations and no moving of earlier rows keep cheap.
    static constexpr size_t BlockRows = 512;
    std::vector<std::string> Names;
    std::vector<std::vector<TField>> Blocks;
    size_t RowCount = 0;
    size_t Current = 0;

    void Clear() {
        Names.clear();
        Blocks.clear();
        RowCount = 0;
        Current = 0;
    }

    // The values of a new last row, all null.
    TField* AddRow() {
        if (RowCount % BlockRows == 0)
            Blocks.emplace_back(BlockRows * Names.size());
        return &Blocks.back()[(RowCount++ % BlockRows) * Names.size()];
    }

    const TField* Find(const std::string& name) const {
        if (Current >= RowCount)
            throw EDatabaseError("No current row");
        // Names are asked for as the statement spells them, so an exact match comes first.
        size_t column = Names.size();
        for (size_t i = 0; i < Names.size() && column == Names.size(); ++i)
            if (Names[i] == name)
                column = i;
        for (size_t i = 0; i < Names.size() && column == Names.size(); ++i)
            if (SameText(Names[i], name))
                column = i;
        if (column == Names.size())
            throw EDatabaseError("Field '" + name + "' not found");
        return &Blocks[Current / BlockRows][(Current % BlockRows) * Names.size() + column];
    }
};

TSQLQuery::TSQLQuery(TSQLConnection& connection)
    : FImpl(std::make_unique<TImpl>(connection)) {}

TSQLQuery::~TSQLQuery() = default;

void TSQLQuery::Open() {
    if (!FImpl->Connection.Connected())
        throw EDatabaseError("The connection is not open");
    soci::session& session = *FImpl->Connection.Impl().Session;
    FImpl->Clear();
    try {
        soci::row row;
        soci::statement st(session);
        const auto freed = MakeScopeGuard([&] { FreeStatement(st); });
        st.alloc();
        st.prepare(SQL);
        for (auto& value : ParamValues)
            st.exchange(soci::use(value));
        st.exchange(soci::into(row));
        st.define_and_bind();
        st.execute(false);
        std::vector<std::string>& names = FImpl->Names;
        while (st.fetch()) {
            if (FImpl->RowCount == 0)
                for (size_t i = 0; i < row.size(); ++i)
                    names.push_back(row.get_properties(i).get_name());
            TField* fields = FImpl->AddRow();
            for (size_t i = 0; i < names.size(); ++i) {
                TField& f = fields[i];
                f.Null = row.get_indicator(i) == soci::i_null;
                if (f.Null)
                    continue;
                switch (row.get_properties(i).get_data_type()) {
                case soci::dt_string:
                case soci::dt_xml:
                    f.Text = row.get<std::string>(i);
                    f.IsText = true;
                    break;
                case soci::dt_integer:
                    f.Integer = row.get<int>(i);
                    f.Text = std::to_string(f.Integer);
                    break;
                case soci::dt_long_long:
                    f.Integer = row.get<long long>(i);
                    f.Text = std::to_string(f.Integer);
                    break;
                case soci::dt_unsigned_long_long:
                    f.Integer = (long long)row.get<unsigned long long>(i);
                    f.Text = std::to_string(row.get<unsigned long long>(i));
                    break;
                case soci::dt_double: {
                    double d = row.get<double>(i);
                    f.Integer = (long long)d;
                    f.Text = std::to_string(d);
                    break;
                }
                case soci::dt_date: {
                    std::tm t = row.get<std::tm>(i);
                    char buffer[32];
                    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &t);
                    f.Text = buffer;
                    break;
                }
                default:
                    break;
                }
            }
        }
    } catch (const soci::soci_error& e) {
        // SOCI's own context repeats the whole statement; the adapters say what was being read.
        const std::string message = FImpl->Connection.Impl().Unlinked(
            Redact(e.get_error_message(), FImpl->Connection.Param("password")));
        // The message alone does not tell a failed statement from a lost connection: SOCI
        // classifies the MySQL client's errors, and the session answers for the other backends.
        if (e.get_error_category() == soci::soci_error::connection_error || !session.is_connected())
            throw EConnectionLost("The connection to the database was lost: " + message);
        throw EDatabaseError("The statement failed: " + message);
    }
}

bool TSQLQuery::Eof() const { return FImpl->Current >= FImpl->RowCount; }

void TSQLQuery::Next() { ++FImpl->Current; }

std::string TSQLQuery::FieldAsString(const std::string& name) const {
    const TField* f = FImpl->Find(name);
    return f->Null ? std::string() : f->Text;
}

int TSQLQuery::FieldAsInteger(const std::string& name) const { return int(FieldAsInt64(name)); }

long long TSQLQuery::FieldAsInt64(const std::string& name) const {
    const TField* f = FImpl->Find(name);
    if (f->Null)
        return 0;
    return f->IsText ? TextAsInteger(f->Text) : f->Integer;
}

bool TSQLQuery::FieldIsNull(const std::string& name) const { return FImpl->Find(name)->Null; }

void TSQLQuery::Close() { FImpl->Clear(); }

// ---------------------------------------------------------------------------------------------
// TdbExpressReader

TdbExpressReader::TdbExpressReader() : FConnection(std::make_unique<TSQLConnection>()) {}

void TdbExpressReader::Connect() {
    try {
        FConnection->Open();
    } catch (const Exception& e) {
        const std::string text =
            "Error: Cannot connect with selected dbExpress adapter\r\n" + e.Message();
        Dialogs().ShowError(text);
        throw EAbort(text);
    }
}

void TdbExpressReader::Disconnect() { FConnection->Close(); }

void TdbExpressReader::GetTableNames(std::vector<std::string>& names) {
    try {
        names = FConnection->GetTableNames();
    } catch (const EDatabaseError&) {
        RethrowWithContext("Cannot read the list of tables");
    }
}

bool TdbExpressReader::GetAllFields(TTableList& tables) {
    TSchemaColumns columns;
    columns.reserve(tables.size());
    for (const auto& table : tables)
        columns[table->TableName()];
    if (!ReadAllColumns(columns))
        return false;
    FReadColumns = &columns;
    const auto handedOut = MakeScopeGuard([this] { FReadColumns = nullptr; });
    for (auto& table : tables) {
        GetFields(table->TableName(), table->Fields);
        GetKeyFields(table->TableName(), table->KeyFields);
    }
    return true;
}

void TdbExpressReader::ReadColumnsAndKeys(TSQLQuery& query, const std::string& columnsSql,
                                          const std::string& keysSql, TColumnEntry entry,
                                          TSchemaColumns& columns) {
    for (const bool keys : {false, true}) {
        query.SQL = keys ? keysSql : columnsSql;
        OpenSchemaQuery(query, keys ? "primary keys" : "columns");
        for (; !query.Eof(); query.Next()) {
            const auto it = columns.find(query.FieldAsString("table_name"));
            if (it != columns.end())
                (keys ? it->second.KeyFields : it->second.Fields).push_back(entry(query));
        }
        query.Close();
    }
}

bool TdbExpressReader::TakeReadColumns(const std::string& tableName, TFieldList& list, bool keys) {
    if (!FReadColumns)
        return false;
    const auto it = FReadColumns->find(tableName);
    if (it == FReadColumns->end())
        return false;
    // A name the list holds twice is read again the second time, as table by table.
    bool& taken = keys ? it->second.KeyFieldsTaken : it->second.FieldsTaken;
    if (taken)
        return false;
    taken = true;
    TFieldList& source = keys ? it->second.KeyFields : it->second.Fields;
    if (list.empty()) {
        list = std::move(source);
    } else {
        for (auto& entry : source)
            list.push_back(std::move(entry));
    }
    source.clear();
    return true;
}

std::string TdbExpressReader::LocalDatabaseFile(const std::string& database) const {
    // "server:/path", "inet://server/path" and "server/3051:path" name a server's database.
    if (FBaseFolder.empty() || database.empty() || database[0] == '/' ||
        database.find(':') != std::string::npos)
        return database;
    const std::string candidate = FBaseFolder + "/" + database;
    if (database.find('/') != std::string::npos || FileExists(candidate))
        return candidate;
    return database;
}

void TdbExpressReader::SetParam(const std::string& name, const std::string& value) {
    if (!value.empty())
        FConnection->Params.emplace_back(name, value);
}
