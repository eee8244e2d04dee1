/* The floor of this design: fgets, split at commas in place, ten bound text
 * values, one prepared statement, one transaction, the same trips schema.
 * usage: floor DB FILE   (DB must already hold the schema) */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DB FILE\n", argv[0]);
    return 2;
  }
  sqlite3* db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) return 1;
  sqlite3_stmt* stmt = NULL;
  const char* sql =
      "INSERT INTO trips VALUES (NOT NULL, @CI, @TD, @ST, @ET, @SSID, @ESID, "
      "@BID, @UT, @BY, @GE)";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, NULL) != SQLITE_OK) return 1;
  FILE* in = fopen(argv[2], "r");
  if (in == NULL) return 1;
  char line[4096];
  char* fields[32];
  /* New York column positions of the ten values. */
  static const int take[9] = {0, 1, 2, 3, 7, 11, 12, 13, 14};
  long rows = 0;
  sqlite3_exec(db, "BEGIN TRANSACTION", NULL, NULL, NULL);
  if (fgets(line, sizeof line, in) == NULL) return 0; /* header */
  while (fgets(line, sizeof line, in) != NULL) {
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    int count = 0;
    char* p = line;
    fields[count++] = p;
    for (; *p != '\0' && count < 32; ++p) {
      if (*p == ',') {
        *p = '\0';
        fields[count++] = p + 1;
      }
    }
    if (count < 15) continue;
    sqlite3_bind_text(stmt, 1, "ny", -1, SQLITE_TRANSIENT);
    for (int i = 0; i < 9; ++i) {
      sqlite3_bind_text(stmt, i + 2, fields[take[i]], -1, SQLITE_TRANSIENT);
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) return 1;
    sqlite3_reset(stmt);
    ++rows;
  }
  sqlite3_finalize(stmt);
  if (sqlite3_exec(db, "END TRANSACTION", NULL, NULL, NULL) != SQLITE_OK) return 1;
  fclose(in);
  sqlite3_close_v2(db);
  printf("%ld\n", rows);
  return 0;
}
