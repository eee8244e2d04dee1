# One meaning for `member` in every city: each published rider type of each
# layout is a member (1), a casual rider (0) or tells nothing (NA).

# A header and a line with the rider type `{U}` per layout, in its city.
rider_layouts <- list(
  ny = list(city = "ny",
    header = "tripduration,starttime,stoptime,start station id,start station name,start station latitude,start station longitude,end station id,end station name,end station latitude,end station longitude,bikeid,usertype,birth year,gender",
    line = "634,2013-07-01 00:00:00,2013-07-01 00:10:34,164,E 47 St,40.75,-73.97,504,1 Ave,40.73,-73.98,16950,{U},1980,1"),
  bo = list(city = "bo",
    header = "\"tripduration\",\"starttime\",\"stoptime\",\"start station id\",\"start station name\",\"start station latitude\",\"start station longitude\",\"end station id\",\"end station name\",\"end station latitude\",\"end station longitude\",\"bikeid\",\"usertype\",\"birth year\",\"gender\"",
    line = "\"542\",\"2015-01-01 00:21:44\",\"2015-01-01 00:30:47\",\"115\",\"Porter\",\"42.38\",\"-71.11\",\"96\",\"Main\",\"42.37\",\"-71.11\",\"277\",\"{U}\",\"1984\",\"1\""),
  ch = list(city = "ch",
    header = "trip_id,starttime,stoptime,bikeid,tripduration,from_station_id,from_station_name,to_station_id,to_station_name,usertype,gender,birthyear",
    line = "1,6/30/2014 23:57,7/1/2014 0:07,2006,604,131,Lincoln Ave,303,Broadway,{U},Male,1988"),
  ride_id = list(city = "ch",
    header = "ride_id,rideable_type,started_at,ended_at,start_station_name,start_station_id,end_station_name,end_station_id,start_lat,start_lng,end_lat,end_lng,member_casual",
    line = "A1,docked_bike,2020-04-26 17:45:14,2020-04-26 18:12:03,Eckhart Park,86,Lincoln Ave,152,41.89,-87.66,41.93,-87.65,{U}"),
  dc_numbers = list(city = "dc",
    header = "Duration (ms),Start date,End date,Start station number,Start station,End station number,End station,Bike number,Member Type",
    line = "840866,8/31/2016 23:59,9/1/2016 0:13,31117,a,31228,b,W20409,{U}"),
  dc_names = list(city = "dc",
    header = "Duration,Start date,Start Station,End date,End Station,Bike#,Subscription Type",
    line = "0h 7m 54s,12/31/2013 23:58,Sample Row NW,1/1/2014 0:06,Sample Court NW,W01407,{U}"),
  nabsa = list(city = "la",
    header = "trip_id,duration,start_time,end_time,start_station,start_lat,start_lon,end_station,end_lat,end_lon,bike_id,plan_duration,trip_route_category,passholder_type,bike_type",
    line = "1,7,7/7/2016 4:17,7/7/2016 4:24,3005,34.05,-118.25,3006,34.04,-118.26,6281,30,One Way,{U},standard")
)

# Every rider type the cities published, and what it says.
rider_table <- read.csv(text = "
layout,published,member
ny,Subscriber,1
ny,Customer,0
ny,,
bo,Subscriber,1
bo,Customer,0
ch,Subscriber,1
ch,Customer,0
ch,Dependent,
ride_id,member,1
ride_id,casual,0
ride_id,Member,
dc_numbers,Registered,1
dc_numbers,Member,1
dc_numbers,Casual,0
dc_numbers,Unknown,
dc_names,Registered,1
dc_names,Subscriber,1
dc_names,Casual,0
nabsa,Walk-up,0
nabsa,One Day Pass,0
nabsa,Day Pass,0
nabsa,Monthly Pass,1
nabsa,Annual Pass,1
nabsa,Flex Pass,1
nabsa,Staff Annual,1
nabsa,Indego30,1
nabsa,Indego365,1
nabsa,IndegoFlex,1
nabsa,Testing,
nabsa,,
", colClasses = c("character", "character", "integer"), na.strings = "NA")

test_that("every published rider type stores the member value of its table", {
  dc_stations <- data.frame(id = c("31117", "31228"),
                            name = c("Sample Row NW", "Sample Court NW"),
                            lon = -77, lat = 38)
  for (name in unique(rider_table$layout)) {
    layout <- rider_layouts[[name]]
    cases <- rider_table[rider_table$layout == name, ]
    db <- local_db()
    file <- local_trip_file(c(layout$header,
                              vapply(cases$published, function(u) {
                                sub("{U}", u, layout$line, fixed = TRUE)
                              }, "")))
    stations <- if (layout$city == "dc") dc_stations
    report <- store_trips(db, file, layout$city, stations = stations,
                          quiet = TRUE)
    expect_equal(report$stored, nrow(cases), label = name)
    member <- db_query(db, "SELECT member FROM trips_clean ORDER BY id")$member
    expect_identical(member, cases$member,
                     label = paste(name, cases$published, collapse = "; "))
  }
  # London publishes no rider type.
  db <- local_db()
  store_trips(db, example_files("lo")[1], "lo", quiet = TRUE)
  expect_true(all(is.na(db_query(db, "SELECT member FROM trips_clean")$member)))
})
