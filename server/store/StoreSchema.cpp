/*
 * Builds a new SQLite database by handing fixed SQL scripts to the connection: first the tables
 * and one index, then the rows a fresh server starts with. The insert script names no columns, so
 * its value lists depend on the column order of the create script, and the two have to change
 * together. The table of shared state stands apart because its statement can be repeated on a
 * database that already has it. The scripts neither open a transaction nor record the schema
 * version.
 */
#include "server/store/StoreSchema.h"

namespace ds::server {

// These statements have no IF NOT EXISTS, so a second call on the same database fails at JOB. The
// length limits repeat the Size values of the descriptions in TableDef.cpp, for example 150 for
// JOBNAME, and NOT NULL goes with Required there; a change on one side needs the same change on
// the other.
void CreateSchema(TSqliteConnection& db) {
  // STRICT makes SQLite refuse values that do not fit the column type, so USERS takes its
  // verifiers only as blobs. A CHECK passes when its expression is NULL, so optional columns such
  // as BUDGET need no separate NULL case. length() counts the characters of a text, not its bytes.
  // AUTOINCREMENT does not hand out a used RUN_NO again, and JOB_RUN.JOBID references nothing, so
  // logged runs can outlast their job. EMPLOYEE_BY_COUNTRY holds the employees of one country in
  // EMP_NO order, so reading them by key needs no sort.
  db.Exec(R"SQL(
CREATE TABLE JOB (
  JOBID INTEGER PRIMARY KEY CHECK (JOBID BETWEEN -2147483648 AND 2147483647),
  JOBNAME TEXT NOT NULL CHECK (length(JOBNAME) <= 150),
  DESCRIPTION TEXT NOT NULL CHECK (length(DESCRIPTION) <= 300),
  JOBCMD TEXT CHECK (length(JOBCMD) <= 600)
) STRICT;
CREATE TABLE JOB_RUN (
  RUN_NO INTEGER PRIMARY KEY AUTOINCREMENT,
  JOBID INTEGER NOT NULL,
  JOBCMD TEXT NOT NULL,
  RESULT TEXT NOT NULL
) STRICT;
CREATE TABLE COUNTRY (
  COUNTRY TEXT PRIMARY KEY CHECK (length(COUNTRY) BETWEEN 1 AND 15),
  CURRENCY TEXT NOT NULL CHECK (length(CURRENCY) <= 10)
) STRICT;
CREATE TABLE DEPARTMENT (
  DEPT_NO TEXT PRIMARY KEY CHECK (length(DEPT_NO) = 3),
  DEPARTMENT TEXT NOT NULL CHECK (length(DEPARTMENT) BETWEEN 1 AND 25),
  HEAD_DEPT TEXT REFERENCES DEPARTMENT (DEPT_NO),
  MNGR_NO INTEGER,
  BUDGET REAL CHECK (BUDGET >= 0),
  LOCATION TEXT CHECK (length(LOCATION) <= 15),
  PHONE_NO TEXT CHECK (length(PHONE_NO) <= 20)
) STRICT;
CREATE TABLE EMPLOYEE (
  EMP_NO INTEGER PRIMARY KEY CHECK (EMP_NO BETWEEN -2147483648 AND 2147483647),
  FIRST_NAME TEXT CHECK (length(FIRST_NAME) <= 15),
  LAST_NAME TEXT CHECK (length(LAST_NAME) <= 20),
  HIRE_DATE REAL,
  JOB_COUNTRY TEXT NOT NULL REFERENCES COUNTRY (COUNTRY) CHECK (length(JOB_COUNTRY) <= 15),
  SALARY REAL
) STRICT;
CREATE INDEX EMPLOYEE_BY_COUNTRY ON EMPLOYEE (JOB_COUNTRY, EMP_NO);
CREATE TABLE CUSTOMER (
  CUST_ID INTEGER PRIMARY KEY,
  NAME TEXT NOT NULL CHECK (length(NAME) <= 60),
  AGE INTEGER NOT NULL,
  MARITAL_STATUS INTEGER NOT NULL CHECK (MARITAL_STATUS BETWEEN 0 AND 2)
) STRICT;
CREATE TABLE BENCH (
  ID INTEGER PRIMARY KEY CHECK (ID BETWEEN -2147483648 AND 2147483647),
  NAME TEXT CHECK (length(NAME) <= 40),
  AMOUNT REAL,
  QTY INTEGER CHECK (QTY BETWEEN -2147483648 AND 2147483647),
  CREATED REAL,
  ACTIVE INTEGER CHECK (ACTIVE IN (0, 1))
) STRICT;
CREATE TABLE USERS (
  USER_NAME TEXT PRIMARY KEY,
  SALT BLOB NOT NULL,
  ITERATIONS INTEGER NOT NULL,
  STORED_KEY BLOB NOT NULL,
  SERVER_KEY BLOB NOT NULL
) STRICT;
)SQL");
}

// Suits new and existing databases alike: a table that is already there keeps its rows and its
// columns, so an edit to this statement does not reach databases that have it. NAME is the key,
// which allows one row per name.
void CreateSharedStateTable(TSqliteConnection& db) {
  db.Exec("CREATE TABLE IF NOT EXISTS SERVER_STATE (NAME TEXT PRIMARY KEY, VALUE TEXT NOT NULL) STRICT");
}

// Expects the empty tables of CreateSchema; on a filled database the fixed keys collide, starting
// with JOBID 1. Countries are inserted before employees because JOB_COUNTRY references COUNTRY.
// MNGR_NO has no such reference, so departments can name managers whose rows follow later, such as
// 105.
void InsertSampleData(TSqliteConnection& db) {
  // Subtracting 2415018.5, the Julian day of 1899-12-30 at midnight, turns a Julian day into the
  // day count that DateTime fields use: 2008-07-19 is 2454666.5, which is stored as 39648.
  // Australia, Belgium and Fiji have no employees here.
  db.Exec(R"SQL(
INSERT INTO JOB VALUES
  (1, 'Nightly check', 'Does nothing; shows that a job runs', 'noop'),
  (2, 'Head count', 'Counts the employees of every country', 'count-employees'),
  (3, 'Department count', 'Counts the departments', 'count-departments'),
  (4, 'Statistics', 'Refreshes the query statistics of the database', 'analyze'),
  (5, 'Weekly check', 'Does nothing, once a week', 'noop'),
  (6, 'Payroll preview', 'Counts the employees before the payroll run', 'count-employees'),
  (7, 'Budget review', 'Counts the departments whose budgets are reviewed', 'count-departments'),
  (8, 'Index upkeep', 'Refreshes the statistics after large imports', 'analyze'),
  (9, 'Holiday planner', 'Not scheduled yet', NULL),
  (10, 'Audit trail', 'Does nothing; placeholder for the audit export', 'noop'),
  (11, 'Org chart', 'Counts the departments for the organisation chart', 'count-departments'),
  (12, 'Staff report', 'Counts the employees for the monthly report', 'count-employees');
INSERT INTO COUNTRY VALUES
  ('Australia', 'ADollar'), ('Belgium', 'Euro'), ('Canada', 'CdnDlr'), ('England', 'Pound'),
  ('Fiji', 'FDollar'), ('France', 'Euro'), ('Italy', 'Euro'), ('Japan', 'Yen'),
  ('Switzerland', 'SFranc'), ('USA', 'Dollar');
INSERT INTO DEPARTMENT VALUES
  ('000', 'Head Office', NULL, 105, 1200000, 'Monterey', '(831) 555-0100'),
  ('100', 'Sales and Marketing', '000', 85, 850000, 'Monterey', '(831) 555-0110'),
  ('110', 'Pacific Sales', '100', 34, 400000, 'Osaka', '+81 6 5555 0120'),
  ('120', 'European Sales', '100', 36, 520000, 'Lyon', '+33 4 5555 0130'),
  ('200', 'Engineering', '000', 2, 1100000, 'Monterey', '(831) 555-0200'),
  ('210', 'Quality Assurance', '200', 9, 300000, 'Toronto', '(416) 555-0210'),
  ('220', 'Research', '200', 12, 650000, 'Zurich', '+41 44 555 0220'),
  ('300', 'Finance', '000', 46, 400000, 'Monterey', '(831) 555-0300'),
  ('400', 'Customer Support', '000', 52, 250000, 'Leeds', '+44 113 555 0400'),
  ('500', 'Field Office: Milan', '100', 61, 280000, 'Milan', '+39 02 5555 0500');
INSERT INTO EMPLOYEE VALUES
  (2, 'Rosa', 'Valdez', julianday('2008-07-19') - 2415018.5, 'USA', 105000),
  (4, 'Malik', 'Osei', julianday('2009-01-29') - 2415018.5, 'USA', 64000),
  (5, 'Hanna', 'Kowalski', julianday('2009-05-06') - 2415018.5, 'USA', 72000),
  (8, 'Leon', 'Fischer', julianday('2010-02-21') - 2415018.5, 'Canada', 58000),
  (9, 'Priya', 'Raman', julianday('2010-05-29') - 2415018.5, 'Canada', 69000),
  (11, 'Tomas', 'Novak', julianday('2010-12-09') - 2415018.5, 'Switzerland', 88000),
  (12, 'Ines', 'Carvalho', julianday('2011-03-16') - 2415018.5, 'Switzerland', 97000),
  (14, 'Owen', 'Brady', julianday('2011-09-26') - 2415018.5, 'USA', 61000),
  (15, 'Yuki', 'Tanaka', julianday('2012-01-01') - 2415018.5, 'Japan', 7000000),
  (20, 'Kenji', 'Mori', julianday('2013-04-30') - 2415018.5, 'Japan', 6400000),
  (24, 'Aiko', 'Sato', julianday('2014-05-23') - 2415018.5, 'Japan', 4800000),
  (28, 'Claire', 'Dubois', julianday('2015-06-15') - 2415018.5, 'France', 51000),
  (29, 'Hugo', 'Lefevre', julianday('2015-09-20') - 2415018.5, 'France', 48000),
  (34, 'Mei', 'Chen', julianday('2017-01-17') - 2415018.5, 'Japan', 8200000),
  (36, 'Etienne', 'Moreau', julianday('2017-07-30') - 2415018.5, 'France', 66000),
  (37, 'Amelie', 'Girard', julianday('2017-11-04') - 2415018.5, 'France', 39000),
  (44, 'Oliver', 'Hughes', julianday('2019-09-14') - 2415018.5, 'England', 34000),
  (45, 'Grace', 'Turner', julianday('2019-12-20') - 2415018.5, 'England', 35500),
  (46, 'Samuel', 'Okafor', julianday('2020-03-26') - 2415018.5, 'USA', 82000),
  (52, 'Emily', 'Walsh', julianday('2021-10-29') - 2415018.5, 'England', 47000),
  (61, 'Luca', 'Ferri', julianday('2024-03-20') - 2415018.5, 'Italy', 62000),
  (62, 'Giulia', 'Conti', julianday('2024-06-25') - 2415018.5, 'Italy', 44000),
  (65, 'Marco', 'Ricci', julianday('2025-04-12') - 2415018.5, 'Italy', 42500),
  (71, 'Nora', 'Berg', julianday('2026-11-15') - 2415018.5, 'Canada', 60500),
  (72, 'Felix', 'Wagner', julianday('2027-02-20') - 2415018.5, 'Switzerland', 91000),
  (83, 'Lucy', 'Price', julianday('2030-01-22') - 2415018.5, 'England', 33000),
  (85, 'Daniel', 'Reyes', julianday('2030-08-04') - 2415018.5, 'USA', 99000),
  (94, 'Sofia', 'Lund', julianday('2032-12-24') - 2415018.5, 'USA', 56000),
  (105, 'Martin', 'Ashford', julianday('2035-11-26') - 2415018.5, 'USA', 180000),
  (110, 'Julia', 'Brandt', julianday('2037-03-25') - 2415018.5, 'Switzerland', 86000);
INSERT INTO CUSTOMER VALUES
  (1, 'Alice Moreau', 34, 0),
  (2, 'Bruno Lindqvist', 27, 1),
  (3, 'Chiara Basile', 45, 2);
)SQL");
}

}  // namespace ds::server
