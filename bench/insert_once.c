/* SQLite's own insert, the limit of any import into this schema: the values
 * of the file's first New York line bound once, then the statement stepped
 * once a row, in one transaction. No reading and no binding per row.
 * With GROUP, a statement of GROUP rows (the values bound once for each of
 * them) is stepped ROWS / GROUP times: the limit for inserts of that many
 * rows a statement.
 * usage: insert_once DB FILE ROWS [GROUP]   (DB must already hold the schema) */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: %s DB FILE ROWS [GROUP]\n", argv[0]);
    return 2;
  }
  const long rows = atol(argv[3]);
  const int group = argc == 5 ? atoi(argv[4]) : 1;
  if (group < 1 || group > 1000 || rows % group != 0) {
    fprintf(stderr, "insert_once: GROUP must be 1 to 1000 and divide ROWS\n");
    return 2;
  }
  FILE* in = fopen(argv[2], "r");
  char line[4096];
  if (in == NULL || fgets(line, sizeof line, in) == NULL ||
      fgets(line, sizeof line, in) == NULL) {
    fprintf(stderr, "insert_once: no data line in %s\n", argv[2]);
    return 1;
  }
  fclose(in);
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  char* fields[32];
  int count = 0;
  fields[count++] = line;
  for (char* p = line; *p != '\0' && count < 32; ++p) {
    if (*p == ',') {
      *p = '\0';
      fields[count++] = p + 1;
    }
  }
  if (count < 15) return 1;
  sqlite3* db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) {
    fprintf(stderr, "insert_once: cannot open %s\n", argv[1]);
    return 1;
  }
  /* One row's values: the city (parameter 1, shared by every row) and nine
   * more, parameters 2 + 9k to 10 + 9k for row k. */
  static char sql[64 * 1024];
  size_t used = (size_t)snprintf(sql, sizeof sql, "INSERT INTO trips VALUES ");
  for (int k = 0; k < group; ++k) {
    used += (size_t)snprintf(sql + used, sizeof sql - used, "%s(NULL, ?1",
                             k == 0 ? "" : ", ");
    for (int v = 0; v < 9; ++v) {
      used += (size_t)snprintf(sql + used, sizeof sql - used, ", ?%d",
                               2 + 9 * k + v);
    }
    used += (size_t)snprintf(sql + used, sizeof sql - used, ")");
  }
  sqlite3_stmt* stmt = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, NULL) != SQLITE_OK) {
    fprintf(stderr, "insert_once: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  /* New York column positions of the ten values; the duration as the
   * number the import stores. */
  static const int take[9] = {0, 1, 2, 3, 7, 11, 12, 13, 14};
  sqlite3_bind_text(stmt, 1, "ny", -1, SQLITE_STATIC);
  for (int k = 0; k < group; ++k) {
    sqlite3_bind_int64(stmt, 2 + 9 * k, atoll(fields[0]));
    for (int i = 1; i < 9; ++i) {
      sqlite3_bind_text(stmt, 2 + 9 * k + i, fields[take[i]], -1,
                        SQLITE_STATIC);
    }
  }
  sqlite3_exec(db, "BEGIN TRANSACTION", NULL, NULL, NULL);
  for (long r = 0; r < rows; r += group) {
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      fprintf(stderr, "insert_once: %s\n", sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  if (sqlite3_exec(db, "END TRANSACTION", NULL, NULL, NULL) != SQLITE_OK) return 1;
  sqlite3_close_v2(db);
  printf("%ld\n", rows);
  return 0;
}
