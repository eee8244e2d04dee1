# Zip archives written byte by byte, so that member names can be stored in
# any encoding (R's zip() and unzip() cannot): every member is stored
# uncompressed, with its CRC-32; `utf8` sets the flag saying a name is UTF-8.

crc32 <- function(bytes) {
  polynomial <- rawToBits(as.raw(c(0x20, 0x83, 0xb8, 0xed))) == 1  # 0xEDB88320
  crc <- rep(TRUE, 32)  # bits, lowest first
  for (byte in as.list(bytes)) {
    crc[1:8] <- xor(crc[1:8], rawToBits(byte) == 1)
    for (k in 1:8) {
      low <- crc[1]
      crc <- c(crc[-1], FALSE)
      if (low) crc <- xor(crc, polynomial)
    }
  }
  packBits(!crc, "raw")
}

le <- function(x, size) writeBin(as.integer(x), raw(), size = size, endian = "little")

# `members`: a list of list(name = raw, data = raw, utf8 = logical).
write_stored_zip <- function(path, members) {
  local <- list()
  central <- list()
  offset <- 0
  for (m in members) {
    flags <- if (isTRUE(m$utf8)) 0x0800 else 0
    fields <- c(le(20, 2), le(flags, 2), le(0, 2), le(0, 2), le(0x21, 2),
                crc32(m$data), le(length(m$data), 4), le(length(m$data), 4),
                le(length(m$name), 2), le(0, 2))
    entry <- c(le(0x04034b50, 4), fields, m$name, m$data)
    central[[length(central) + 1]] <- c(le(0x02014b50, 4), le(20, 2), fields,
                                        le(0, 2), le(0, 2), le(0, 2), le(0, 4),
                                        le(offset, 4), m$name)
    local[[length(local) + 1]] <- entry
    offset <- offset + length(entry)
  }
  directory <- unlist(central)
  n <- length(members)
  end <- c(le(0x06054b50, 4), le(0, 2), le(0, 2), le(n, 2), le(n, 2),
           le(length(directory), 4), le(offset, 4), le(0, 2))
  writeBin(c(unlist(local), directory, end), path)
  path
}
