// The registry, the connection-string reader and the adapters' connection settings.
#include "adapters/AdaptersU.h"
#include "adapters/Firebird20AdapterU.h"
#include "adapters/InterbaseAdapterU.h"
#include "adapters/MySQLAdapterU.h"
#include "adapters/PostgreSQLAdapterU.h"
#include "adapters/SQLiteAdapterU.h"
#include "base/ExceptionsU.h"

#include <gtest/gtest.h>

namespace {

// The registry is process-wide, so calling the registration twice must still leave exactly five
// entries. The asserted order fixes the indexes used below: 0 is Interbase, 1 MySQL, 2 Firebird
// 2.0, 3 PostgreSQL and 4 SQLite.
TEST(Adapters, RegistryOrderNamesAndTexts) {
    RegisterStandardAdapters();
    RegisterStandardAdapters(); // a second call registers nothing
    // Names come back in registration order, so a duplicate from the second call would show up
    // here as a sixth name.
    EXPECT_EQ(TAdapters::GetAdapterNames(),
              (std::vector<std::string>{"TInterbaseReader", "TMySQLReader", "TFirebird20Reader",
                                        "TPostgreSQLReader", "TSQLiteReader"}));
    const auto& ib = TAdapters::GetAdapter(0);
    EXPECT_EQ(ib.GetConnectionStringHelp(),
              "HostName=HOSTNAME;Database=FULL_FILE_PATH_OR_ALIAS;UserName=DB_USERNAME;"
              "Password=DB_PASSWORD;SQLDialect=DIALECT_CAN_BE_1_OR_3");
    EXPECT_EQ(ib.GetConnectionStringSample(),
              "HostName=LOCALHOST;Database=C:\\DBIB\\VARDELLO.IB;UserName=sysdba;"
              "Password=plumbfern;SQLDialect=3");
    // Index 2 returns the same help and sample texts as index 0, so both readers take the same
    // connection-string keys.
    EXPECT_EQ(TAdapters::GetAdapter(2).GetConnectionStringHelp(), ib.GetConnectionStringHelp());
    EXPECT_EQ(TAdapters::GetAdapter(2).GetConnectionStringSample(), ib.GetConnectionStringSample());
    // Index 1 returns the fallback texts, and the loop further down uses them as the texts that
    // indexes 3 and 4 must not return.
    EXPECT_EQ(TAdapters::GetAdapter(1).GetConnectionStringHelp(),
              "This adapter doesn't have any connection string help... sorry :-(");
    EXPECT_EQ(TAdapters::GetAdapter(1).GetConnectionStringSample(),
              "This adapter doesn't have any sample for connection string... sorry :-(");
    // Each Create() call builds a new reader held by the returned smart pointer. That pointer
    // lives only to the end of the full expression, so the cast result is compared and never kept.
    EXPECT_NE(dynamic_cast<TFirebird20Reader*>(TAdapters::GetAdapter(2).Create().get()), nullptr);
    EXPECT_NE(dynamic_cast<TMySQLReader*>(TAdapters::GetAdapter(1).Create().get()), nullptr);
    EXPECT_NE(dynamic_cast<TPostgreSQLReader*>(TAdapters::GetAdapter(3).Create().get()), nullptr);
    EXPECT_NE(dynamic_cast<TSQLiteReader*>(TAdapters::GetAdapter(4).Create().get()), nullptr);
    // Each new adapter has help and a sample of its own.
    for (int index : {3, 4}) {
        EXPECT_NE(TAdapters::GetAdapter(index).GetConnectionStringHelp(),
                  TAdapters::GetAdapter(1).GetConnectionStringHelp());
        EXPECT_NE(TAdapters::GetAdapter(index).GetConnectionStringSample(),
                  TAdapters::GetAdapter(1).GetConnectionStringSample());
    }
    // One past the last entry and a negative index both throw Exception, whose message embeds the
    // index as passed, for example "List index out of bounds (-1)". Reaching ADD_FAILURE means
    // nothing was thrown.
    for (int index : {5, -1}) {
        try {
            TAdapters::GetAdapter(index);
            ADD_FAILURE() << index;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
}

// Names match ignoring case but not blanks, so " Database" is found only after "; ". Values keep
// their blanks and split at the first '=', and of two equal names the first wins. A piece that
// opens with a quote may hold ';', with "" for one quote, and an unclosed quote runs to the end.
// Text after a closing quote still forms a pair. A piece without '=' gives an empty value, and
// empty pieces are skipped.
TEST(ConnectionString, Rules) {
    struct Case {
        const char* Text;
        const char* Name;
        const char* Value;
    } cases[] = {
        {"HostName=srv;Database=/db", "hostname", "srv"},
        {"HostName=srv; Database=/db", "Database", ""},
        {"HostName=srv; Database=/db", " Database", "/db"},
        {"Database= /db ", "Database", " /db "},
        {"Password=a=b=c", "Password", "a=b=c"},
        {"User=first;USER=second", "user", "first"},
        {"\"Password=x;y\"\"z\";Database=/d", "Password", "x;y\"z"},
        {"\"Password=x;y\"\"z\";Database=/d", "Database", "/d"},
        {"\"A=1\"B=2;C=3", "B", "2"},
        {"noequals;A=1", "noequals", ""},
        {"\"Password=never closed;Database=/d", "Password", "never closed;Database=/d"},
        {"", "A", ""},
        {";;A=1;;", "A", "1"},
    };
    // Value gives an empty string for a missing name instead of throwing, as the empty-text case
    // shows.
    for (const auto& c : cases)
        EXPECT_EQ(TConnectionString(c.Text).Value(c.Name), c.Value) << c.Text << " / " << c.Name;
}

using P = TConnectionParams;

// The Interbase reader joins HostName and Database with ':' into one Database parameter even
// without a host, giving ":/data/x.fdb", or ":" for empty text. The user name key is matched
// ignoring case and renamed user_name, and Drivername is added in every case listed.
TEST(InterbaseReader, ConnectionSettings) {
    struct Case {
        const char* Text;
        P Params;
    } cases[] = {
        {"HostName=LOCALHOST;Database=C:\\DBIB\\VARDELLO.IB;UserName=sysdba;Password=plumbfern;"
         "SQLDialect=3",
         P{{"Database", "LOCALHOST:C:\\DBIB\\VARDELLO.IB"},
           {"user_name", "sysdba"},
           {"password", "plumbfern"},
           {"SQLDialect", "3"},
           {"Drivername", "Interbase"}}},
        {"Database=/data/x.fdb;username=ann", P{{"Database", ":/data/x.fdb"},
                                               {"user_name", "ann"},
                                               {"Drivername", "Interbase"}}},
        {"", P{{"Database", ":"}, {"Drivername", "Interbase"}}},
    };
    // Each case runs through both the Interbase and the Firebird 2.0 reader via the shared
    // dbExpress base class, so both must set up identical connection fields and parameters.
    for (const auto& c : cases) {
        for (int index : {0, 2}) {
            TInterbaseReader reader;
            TFirebird20Reader firebird;
            // The static_cast gives both branches of the conditional one common type, the base
            // reference.
            TdbExpressReader& r = index == 0 ? static_cast<TdbExpressReader&>(reader) : firebird;
            r.SetConnectionString(c.Text);
            TSQLConnection& conn = r.Connection();
            EXPECT_EQ(conn.ConnectionName, "DUMMY");
            EXPECT_EQ(conn.DriverName, "Interbase");
            EXPECT_EQ(conn.LibraryName, "libsoci_firebird.so.4.0");
            EXPECT_EQ(conn.VendorLib, "libfbclient.so.2");
            EXPECT_EQ(conn.GetDriverFunc, "factory_firebird");
            EXPECT_EQ(conn.Params, c.Params) << c.Text;
        }
    }
}

// Unlike the Interbase reader, this one keeps HostName as a parameter of its own, port included,
// and leaves SQLDialect out of the parameters.
TEST(MySQLReader, ConnectionSettings) {
    struct Case {
        const char* Text;
        P Params;
    } cases[] = {
        {"Database=shop;HostName=db:3307;Username=ann;Password=pw;SQLDialect=3",
         P{{"Database", "shop"},
           {"HostName", "db:3307"},
           {"user_name", "ann"},
           {"password", "pw"},
           {"Drivername", "MySQL"}}},
        {"DATABASE=shop;USERNAME=ann", P{{"Database", "shop"}, {"user_name", "ann"},
                                         {"Drivername", "MySQL"}}},
    };
    for (const auto& c : cases) {
        TMySQLReader r;
        r.SetConnectionString(c.Text);
        EXPECT_EQ(r.Connection().DriverName, "MySQL");
        EXPECT_EQ(r.Connection().LibraryName, "libsoci_mysql.so.4.0");
        EXPECT_EQ(r.Connection().GetDriverFunc, "factory_mysql");
        EXPECT_EQ(r.Connection().Params, c.Params) << c.Text;
    }
}

// Disconnect must be harmless on a reader that never connected, and also when repeated.
TEST(dbExpressReader, DisconnectWithoutConnectDoesNothing) {
    TInterbaseReader reader;
    reader.Disconnect();
    reader.Disconnect();
    EXPECT_FALSE(reader.Connection().Connected());
}

TEST(DatabaseErrors, ContextGoesAheadAndTheKindStays) {
    // The stored error is rethrown inside a handler because RethrowWithContext works on the
    // exception being handled. It rethrows that exception with the context text in front, and the
    // outer catch captures what comes out.
    auto rethrown = [](const std::exception_ptr& error) -> std::exception_ptr {
        try {
            try {
                std::rethrow_exception(error);
            } catch (const EDatabaseError&) {
                RethrowWithContext(ColumnsReadContext("CUSTOMER", false));
            }
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    try {
        // A lost connection must keep its own type after the context is added. The next block
        // checks the other way round: a plain database error must not turn into a lost connection.
        std::rethrow_exception(rethrown(std::make_exception_ptr(EConnectionLost("gone"))));
    } catch (const EConnectionLost& e) {
        EXPECT_EQ(e.Message(), "Cannot read the columns of table \"CUSTOMER\": gone");
    }
    try {
        std::rethrow_exception(rethrown(std::make_exception_ptr(EDatabaseError("bad"))));
    } catch (const EConnectionLost&) {
        ADD_FAILURE() << "a statement's error became a lost connection";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Cannot read the columns of table \"CUSTOMER\": bad");
    }
    // Passing true selects the primary-key wording; the name goes inside double quotes as it
    // stands, apostrophe included.
    EXPECT_EQ(ColumnsReadContext("O'Brien", true),
              "Cannot read the primary key of table \"O'Brien\"");
}

} // namespace
