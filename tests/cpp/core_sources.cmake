# The R-free core, relative to src/ (every source but the rcpp_* glue).
set(CYCLEDOCK_CORE_SOURCES
  sqlite_handles.cpp text_utils.cpp
  database/schema.cpp database/datafiles.cpp database/indexes.cpp
  database/store.cpp
  trip_import/line_reader.cpp trip_import/import_driver.cpp
  stations/station_table.cpp stations/station_list.cpp
  cities/london.cpp cities/nyc.cpp cities/boston.cpp cities/chicago.cpp
  cities/nabsa.cpp cities/dc.cpp cities/dc_stations.cpp cities/current_layouts.cpp
)
