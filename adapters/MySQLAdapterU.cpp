#include "adapters/MySQLAdapterU.h"

void TMySQLReader::SetConnectionString(const std::string& connectionString) {
    const TConnectionString cs(connectionString);
    FConnection->ConnectionName = "DUMMY";
    FConnection->DriverName = "MySQL";
    FConnection->LibraryName = "libsoci_mysql.so.4.0";
    FConnection->VendorLib = "libmariadb.so.3";
    FConnection->GetDriverFunc = "factory_mysql";
    SetParam("Database", cs.Value("Database"));
    SetParam("HostName", cs.Value("HostName"));
    SetParam("user_name", cs.Value("Username"));
    SetParam("password", cs.Value("Password"));
    SetParam("Drivername", "MySQL");
}

// Columns are not read through this adapter yet: its tables reach the model with empty lists.
void TMySQLReader::GetFields(const std::string&, TFieldList&) {}

void TMySQLReader::GetKeyFields(const std::string&, TFieldList&) {}
