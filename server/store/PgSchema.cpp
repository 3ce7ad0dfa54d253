/*
 * Supplies two SQL scripts as string literals, one that creates the tables and one that fills some
 * of them with sample rows. The schema has to run first, on a database without these tables,
 * because its CREATE statements make no exception for existing ones. Each script holds several
 * statements and takes no parameters, which suits TPgConnection::Exec; the prepared path accepts a
 * single statement. Outside a transaction block PostgreSQL runs such a text as one transaction, so
 * an error part-way undoes all of it.
 */
#include "server/store/PgSchema.h"

namespace ds::server {

// COLLATE "C" compares text byte by byte, so the order does not hang on the server's locale: 'USA'
// sorts before 'de'. The order of the tables matters where one refers to another: COUNTRY must
// exist before EMPLOYEE. ACTIVE is an INTEGER held to 0 or 1, which fits the bigint that
// TPgParams::Add sends for a Boolean.
const char* PgSchemaSql() {
  // A CHECK passes when its value is NULL, so BUDGET and ACTIVE may be absent, while an empty
  // COUNTRY is refused. JOB_RUN.JOBID and DEPARTMENT.MNGR_NO have no foreign key: runs outlast
  // their deleted job, and a department can name a manager before that employee exists. RUN_NO is
  // always generated, so a plain insert must leave it out. PostgreSQL does not index a referencing
  // column by itself; EMPLOYEE_BY_COUNTRY serves lookups by country, in EMP_NO order, and the
  // reference check when a country is deleted.
  return R"SQL(
CREATE TABLE JOB (
  JOBID INTEGER PRIMARY KEY,
  JOBNAME VARCHAR(150) COLLATE "C" NOT NULL,
  DESCRIPTION VARCHAR(300) COLLATE "C" NOT NULL,
  JOBCMD VARCHAR(600) COLLATE "C"
);
CREATE TABLE JOB_RUN (
  RUN_NO BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  JOBID INTEGER NOT NULL,
  JOBCMD TEXT NOT NULL,
  RESULT TEXT NOT NULL
);
CREATE TABLE COUNTRY (
  COUNTRY VARCHAR(15) COLLATE "C" PRIMARY KEY CHECK (length(COUNTRY) >= 1),
  CURRENCY VARCHAR(10) COLLATE "C" NOT NULL
);
CREATE TABLE DEPARTMENT (
  DEPT_NO VARCHAR(3) COLLATE "C" PRIMARY KEY CHECK (length(DEPT_NO) = 3),
  DEPARTMENT VARCHAR(25) COLLATE "C" NOT NULL CHECK (length(DEPARTMENT) >= 1),
  HEAD_DEPT VARCHAR(3) COLLATE "C" REFERENCES DEPARTMENT (DEPT_NO),
  MNGR_NO BIGINT,
  BUDGET DOUBLE PRECISION CHECK (BUDGET >= 0),
  LOCATION VARCHAR(15) COLLATE "C",
  PHONE_NO VARCHAR(20) COLLATE "C"
);
CREATE TABLE EMPLOYEE (
  EMP_NO INTEGER PRIMARY KEY,
  FIRST_NAME VARCHAR(15) COLLATE "C",
  LAST_NAME VARCHAR(20) COLLATE "C",
  HIRE_DATE DOUBLE PRECISION,
  JOB_COUNTRY VARCHAR(15) COLLATE "C" NOT NULL REFERENCES COUNTRY (COUNTRY),
  SALARY DOUBLE PRECISION
);
CREATE INDEX EMPLOYEE_BY_COUNTRY ON EMPLOYEE (JOB_COUNTRY, EMP_NO);
CREATE TABLE CUSTOMER (
  CUST_ID INTEGER PRIMARY KEY,
  NAME VARCHAR(60) COLLATE "C" NOT NULL,
  AGE INTEGER NOT NULL,
  MARITAL_STATUS INTEGER NOT NULL CHECK (MARITAL_STATUS BETWEEN 0 AND 2)
);
CREATE TABLE BENCH (
  ID INTEGER PRIMARY KEY,
  NAME VARCHAR(40) COLLATE "C",
  AMOUNT DOUBLE PRECISION,
  QTY INTEGER,
  CREATED DOUBLE PRECISION,
  ACTIVE INTEGER CHECK (ACTIVE IN (0, 1))
);
CREATE TABLE USERS (
  USER_NAME TEXT COLLATE "C" PRIMARY KEY,
  SALT BYTEA NOT NULL,
  ITERATIONS INTEGER NOT NULL,
  STORED_KEY BYTEA NOT NULL,
  SERVER_KEY BYTEA NOT NULL
);
CREATE TABLE SERVER_SECRET (
  NAME TEXT COLLATE "C" PRIMARY KEY,
  SECRET BYTEA NOT NULL
);
CREATE TABLE SERVER_STATE (
  NAME TEXT COLLATE "C" PRIMARY KEY,
  VALUE TEXT NOT NULL
);
)SQL";
}

// Expects empty tables: a second run stops at the first INSERT, since JOBID 1 is taken. The INSERT
// statements name no columns, so values go in by position, and reordering or adding a column in
// PgSchemaSql means changing the rows here too. COUNTRY is filled before EMPLOYEE because the
// reference is checked as each INSERT ends. DEPARTMENT refers to itself, but its rows arrive in a
// single statement, so a head department need not come first.
const char* PgSampleDataSql() {
  // Subtracting two dates gives a whole number of days, which HIRE_DATE stores as a double:
  // 2008-07-19 becomes 39648, counted from 1899-12-30. Each MNGR_NO here matches an EMP_NO
  // inserted further down, but no constraint checks it, so the two lists must be kept in step by
  // hand. HEAD_DEPT is NULL for '000' alone, the top of the tree. The NULL command of job 9 is
  // allowed because JOBCMD is the one nullable column of JOB.
  return R"SQL(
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
  (2, 'Rosa', 'Valdez', (DATE '2008-07-19' - DATE '1899-12-30'), 'USA', 105000),
  (4, 'Malik', 'Osei', (DATE '2009-01-29' - DATE '1899-12-30'), 'USA', 64000),
  (5, 'Hanna', 'Kowalski', (DATE '2009-05-06' - DATE '1899-12-30'), 'USA', 72000),
  (8, 'Leon', 'Fischer', (DATE '2010-02-21' - DATE '1899-12-30'), 'Canada', 58000),
  (9, 'Priya', 'Raman', (DATE '2010-05-29' - DATE '1899-12-30'), 'Canada', 69000),
  (11, 'Tomas', 'Novak', (DATE '2010-12-09' - DATE '1899-12-30'), 'Switzerland', 88000),
  (12, 'Ines', 'Carvalho', (DATE '2011-03-16' - DATE '1899-12-30'), 'Switzerland', 97000),
  (14, 'Owen', 'Brady', (DATE '2011-09-26' - DATE '1899-12-30'), 'USA', 61000),
  (15, 'Yuki', 'Tanaka', (DATE '2012-01-01' - DATE '1899-12-30'), 'Japan', 7000000),
  (20, 'Kenji', 'Mori', (DATE '2013-04-30' - DATE '1899-12-30'), 'Japan', 6400000),
  (24, 'Aiko', 'Sato', (DATE '2014-05-23' - DATE '1899-12-30'), 'Japan', 4800000),
  (28, 'Claire', 'Dubois', (DATE '2015-06-15' - DATE '1899-12-30'), 'France', 51000),
  (29, 'Hugo', 'Lefevre', (DATE '2015-09-20' - DATE '1899-12-30'), 'France', 48000),
  (34, 'Mei', 'Chen', (DATE '2017-01-17' - DATE '1899-12-30'), 'Japan', 8200000),
  (36, 'Etienne', 'Moreau', (DATE '2017-07-30' - DATE '1899-12-30'), 'France', 66000),
  (37, 'Amelie', 'Girard', (DATE '2017-11-04' - DATE '1899-12-30'), 'France', 39000),
  (44, 'Oliver', 'Hughes', (DATE '2019-09-14' - DATE '1899-12-30'), 'England', 34000),
  (45, 'Grace', 'Turner', (DATE '2019-12-20' - DATE '1899-12-30'), 'England', 35500),
  (46, 'Samuel', 'Okafor', (DATE '2020-03-26' - DATE '1899-12-30'), 'USA', 82000),
  (52, 'Emily', 'Walsh', (DATE '2021-10-29' - DATE '1899-12-30'), 'England', 47000),
  (61, 'Luca', 'Ferri', (DATE '2024-03-20' - DATE '1899-12-30'), 'Italy', 62000),
  (62, 'Giulia', 'Conti', (DATE '2024-06-25' - DATE '1899-12-30'), 'Italy', 44000),
  (65, 'Marco', 'Ricci', (DATE '2025-04-12' - DATE '1899-12-30'), 'Italy', 42500),
  (71, 'Nora', 'Berg', (DATE '2026-11-15' - DATE '1899-12-30'), 'Canada', 60500),
  (72, 'Felix', 'Wagner', (DATE '2027-02-20' - DATE '1899-12-30'), 'Switzerland', 91000),
  (83, 'Lucy', 'Price', (DATE '2030-01-22' - DATE '1899-12-30'), 'England', 33000),
  (85, 'Daniel', 'Reyes', (DATE '2030-08-04' - DATE '1899-12-30'), 'USA', 99000),
  (94, 'Sofia', 'Lund', (DATE '2032-12-24' - DATE '1899-12-30'), 'USA', 56000),
  (105, 'Martin', 'Ashford', (DATE '2035-11-26' - DATE '1899-12-30'), 'USA', 180000),
  (110, 'Julia', 'Brandt', (DATE '2037-03-25' - DATE '1899-12-30'), 'Switzerland', 86000);
INSERT INTO CUSTOMER VALUES
  (1, 'Alice Moreau', 34, 0),
  (2, 'Bruno Lindqvist', 27, 1),
  (3, 'Chiara Basile', 45, 2);
)SQL";
}

}  // namespace ds::server
