# Read after R's own make settings when the Makefile finds ccache: R CMD
# build (to run the vignette) and R CMD check each compile the package from
# a copy of the same sources, so the second compile is taken from the cache.
CXX17 := ccache $(CXX17)
CXX := ccache $(CXX)
