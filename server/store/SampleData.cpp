/*
 * Keeps the starting rows as one SQL text and turns its date marks into a day-number expression
 * given by the caller. SampleDataSql copies the text with the marks replaced and leaves running
 * the statements to its caller. The INSERT statements name no columns, so the values of a row must
 * follow the column order of its table. Within DEPARTMENT, a row named by another's third value
 * stands before it: '000' before '100', and '100' before '110'.
 */
#include "server/store/SampleData.h"

#include <regex>

namespace ds::server {
namespace {

// Day numbers are written DAY('yyyy-mm-dd'); each store's dialect turns them into its own
// expression for the days since 1899-12-30.
const char* const kSampleRows = R"SQL(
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
  (2, 'Rosa', 'Valdez', DAY('2008-07-19'), 'USA', 105000),
  (4, 'Malik', 'Osei', DAY('2009-01-29'), 'USA', 64000),
  (5, 'Hanna', 'Kowalski', DAY('2009-05-06'), 'USA', 72000),
  (8, 'Leon', 'Fischer', DAY('2010-02-21'), 'Canada', 58000),
  (9, 'Priya', 'Raman', DAY('2010-05-29'), 'Canada', 69000),
  (11, 'Tomas', 'Novak', DAY('2010-12-09'), 'Switzerland', 88000),
  (12, 'Ines', 'Carvalho', DAY('2011-03-16'), 'Switzerland', 97000),
  (14, 'Owen', 'Brady', DAY('2011-09-26'), 'USA', 61000),
  (15, 'Yuki', 'Tanaka', DAY('2012-01-01'), 'Japan', 7000000),
  (20, 'Kenji', 'Mori', DAY('2013-04-30'), 'Japan', 6400000),
  (24, 'Aiko', 'Sato', DAY('2014-05-23'), 'Japan', 4800000),
  (28, 'Claire', 'Dubois', DAY('2015-06-15'), 'France', 51000),
  (29, 'Hugo', 'Lefevre', DAY('2015-09-20'), 'France', 48000),
  (34, 'Mei', 'Chen', DAY('2017-01-17'), 'Japan', 8200000),
  (36, 'Etienne', 'Moreau', DAY('2017-07-30'), 'France', 66000),
  (37, 'Amelie', 'Girard', DAY('2017-11-04'), 'France', 39000),
  (44, 'Oliver', 'Hughes', DAY('2019-09-14'), 'England', 34000),
  (45, 'Grace', 'Turner', DAY('2019-12-20'), 'England', 35500),
  (46, 'Samuel', 'Okafor', DAY('2020-03-26'), 'USA', 82000),
  (52, 'Emily', 'Walsh', DAY('2021-10-29'), 'England', 47000),
  (61, 'Luca', 'Ferri', DAY('2024-03-20'), 'Italy', 62000),
  (62, 'Giulia', 'Conti', DAY('2024-06-25'), 'Italy', 44000),
  (65, 'Marco', 'Ricci', DAY('2025-04-12'), 'Italy', 42500),
  (71, 'Nora', 'Berg', DAY('2026-11-15'), 'Canada', 60500),
  (72, 'Felix', 'Wagner', DAY('2027-02-20'), 'Switzerland', 91000),
  (83, 'Lucy', 'Price', DAY('2030-01-22'), 'England', 33000),
  (85, 'Daniel', 'Reyes', DAY('2030-08-04'), 'USA', 99000),
  (94, 'Sofia', 'Lund', DAY('2032-12-24'), 'USA', 56000),
  (105, 'Martin', 'Ashford', DAY('2035-11-26'), 'USA', 180000),
  (110, 'Julia', 'Brandt', DAY('2037-03-25'), 'Switzerland', 86000);
INSERT INTO CUSTOMER VALUES
  (1, 'Alice Moreau', 34, 0),
  (2, 'Bruno Lindqvist', 27, 1),
  (3, 'Chiara Basile', 45, 2);
)SQL";

}  // namespace

// Works on text alone and returns a new string, leaving the constant as it was. With
// "julianday('$1') - 2415018.5", the mark DAY('2008-07-19') becomes julianday('2008-07-19') -
// 2415018.5, which SQLite evaluates to 39648. Each mark is a whole value between commas, so an
// expression with a minus sign needs no brackets of its own.
std::string SampleDataSql(const std::string& dayNumberOf) {
  // Built on the first call and shared by later ones. The group takes the date without its quotes,
  // so the expression has to supply them around $1. The pattern checks only the shape, four
  // digits, two and two: a mark written DAY('2008-7-19') would stay in the SQL unreplaced.
  static const std::regex day(R"(DAY\('(\d{4}-\d\d-\d\d)'\))");
  // The expression is used as a regex format string, so "$" is special in it: $1 is the date, $&
  // would be the whole mark, and a literal dollar sign has to be written $$. Text between the
  // marks is copied unchanged.
  return std::regex_replace(kSampleRows, day, dayNumberOf);
}

}  // namespace ds::server
