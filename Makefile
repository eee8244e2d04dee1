# cycledock: make test runs the R and the C++ tests; make install installs.
PKG := cycledock
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
BUILD := build
R_LIB := $(BUILD)/rlib
# The package's C++ is compiled with one job per core; the R tests run in
# this many processes (most of their time is waiting on other processes and
# on busy timeouts, so more processes than cores still shortens the run).
JOBS := $(shell nproc 2>/dev/null || echo 2)
TESTTHAT_CPUS ?= 8
export TESTTHAT_CPUS
# With ccache, each compile of the same sources after the first (R CMD build,
# then R CMD check, in other folders; the next run of make test) comes from a
# cache in the build directory.
ifneq ($(shell command -v ccache 2>/dev/null),)
export R_MAKEVARS_USER := $(CURDIR)/tools/ccache.mk
export CCACHE_DIR := $(CURDIR)/$(BUILD)/ccache
export CCACHE_NOHASHDIR := 1
CMAKE_LAUNCHER := -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
endif
# The cities' published excerpts beside the repository, where they are, for
# the tests that read them (skipped elsewhere).
REALDATA := $(wildcard $(abspath $(CURDIR)/../shared/realdata))
ifneq ($(REALDATA),)
export CYCLEDOCK_REALDATA := $(REALDATA)
endif

.PHONY: all deps build check check-tarball cpp-test test install demo bench fuzz \
        test-sanitize test-tsan test-valgrind clean

all: test

deps:
	bash tools/install-deps.sh

# The build directory shares its name with the (phony) build target, so
# recipes make it themselves: naming it as a prerequisite, even order-only,
# would run R CMD build.
build: deps
	mkdir -p $(BUILD)
	cd $(BUILD) && MAKEFLAGS=-j$(JOBS) R CMD build ..

check: build
	@$(MAKE) --no-print-directory check-tarball

# Checks the tarball that build made. The vignette's code runs; its output,
# which build has just made, is not made a second time.
check-tarball:
	cd $(BUILD) && MAKEFLAGS=-j$(JOBS) _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual \
	  --no-build-vignettes $(TARBALL) \
	  > check.log 2>&1; status=$$?; tail -n 25 check.log; exit $$status

cpp-test: deps
	mkdir -p $(BUILD)
	cmake -S tests/cpp -B $(BUILD)/cpp -DCMAKE_BUILD_TYPE=Release $(CMAKE_LAUNCHER) > /dev/null
	cmake --build $(BUILD)/cpp -j $(JOBS)
	$(BUILD)/cpp/cycledock_tests --gtest_brief=1 > $(BUILD)/cpp-test.log 2>&1; \
	  status=$$?; tail -n 15 $(BUILD)/cpp-test.log; exit $$status

# Runs both layers, whatever either gives, and closes with one summary. The
# C++ tests build beside R CMD check, not beside R CMD build, which copies
# the source tree (build/ included) while it runs.
test: deps
	@mkdir -p $(BUILD); r=0; \
	 $(MAKE) --no-print-directory build || r=1; \
	 $(MAKE) --no-print-directory cpp-test > $(BUILD)/cpp-test.out 2>&1 & cpp=$$!; \
	 if [ $$r -eq 0 ]; then $(MAKE) --no-print-directory check-tarball || r=1; fi; \
	 wait $$cpp || r=1; cat $(BUILD)/cpp-test.out; \
	 bash tools/test-summary.sh $(BUILD) || r=1; exit $$r

# libFuzzer targets under ASan + UBSan, FUZZ_SECONDS each; the corpus of
# each target is kept in build/fuzz/corpus, so later runs go on from it.
FUZZ_SECONDS ?= 60
fuzz:
	mkdir -p $(BUILD)
	CYCLEDOCK_FUZZ=1 bash tools/install-deps.sh
	bash fuzz/run.sh $(FUZZ_SECONDS)

# The C++ tests built with AddressSanitizer (leaks included) and UBSan.
test-sanitize: deps
	mkdir -p $(BUILD)
	cmake -S tests/cpp -B $(BUILD)/cpp-sanitize -DCMAKE_BUILD_TYPE=Debug \
	  -DCYCLEDOCK_SANITIZE=ON > /dev/null
	cmake --build $(BUILD)/cpp-sanitize -j 4
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(BUILD)/cpp-sanitize/cycledock_tests --gtest_brief=1

# The C++ tests built with ThreadSanitizer: the reader thread and its queue.
test-tsan: deps
	mkdir -p $(BUILD)
	cmake -S tests/cpp -B $(BUILD)/cpp-tsan -DCMAKE_BUILD_TYPE=Debug \
	  -DCYCLEDOCK_TSAN=ON > /dev/null
	cmake --build $(BUILD)/cpp-tsan -j 4
	TSAN_OPTIONS=halt_on_error=1 \
	  $(BUILD)/cpp-tsan/cycledock_tests --gtest_brief=1

# The R tests of the import, station and index paths under valgrind.
test-valgrind:
	mkdir -p $(BUILD)
	CYCLEDOCK_VALGRIND=1 bash tools/install-deps.sh
	bash tools/valgrind-check.sh

# From the built tarball, so that the vignette and its index are installed;
# INSTALL_LIB=dir installs into that library instead of R's default.
install: build
	R CMD INSTALL $(if $(INSTALL_LIB),-l $(INSTALL_LIB)) $(BUILD)/$(TARBALL)

# The import benchmark (bench/): installs its extra tools, the package into a
# private library and the C floor, then prints the table and rewrites
# bench/RESULTS.md. Trip files go to $TMPDIR/cycledock-bench (or BENCH_DIR).
BENCH_LIB := $(BUILD)/bench-lib
bench:
	CYCLEDOCK_BENCH=1 bash tools/install-deps.sh
	mkdir -p $(BENCH_LIB) $(BUILD)/bench
	R CMD INSTALL --preclean --no-docs --no-test-load -l $(BENCH_LIB) . > $(BUILD)/bench-install.log 2>&1 \
	  || { tail -n 40 $(BUILD)/bench-install.log; exit 1; }
	gcc -O2 -o $(BUILD)/bench/floor bench/floor.c `pkg-config --libs sqlite3 2>/dev/null || echo -lsqlite3`
	gcc -O2 -o $(BUILD)/bench/insert_once bench/insert_once.c `pkg-config --libs sqlite3 2>/dev/null || echo -lsqlite3`
	BENCH_LIB=$(BENCH_LIB) BENCH_FLOOR=$(BUILD)/bench/floor BENCH_INSERT=$(BUILD)/bench/insert_once Rscript bench/bench.R

# The main job: stores every city's example files in cycledock-demo.sqlite in
# the current folder and prints the summary. A second run finds nothing new.
define DEMO_R
library(cycledock)
db <- "cycledock-demo.sqlite"
dc <- dc_station_list(system.file("extdata", "example-stations-dc.csv",
                                  package = "cycledock"))
for (city in cities()$code) {
  store_trips(db, example_files(city), city, stations = if (city == "dc") dc)
}
cat("\n", db, ":\n", sep = "")
print(db_summary(db), row.names = FALSE)
endef
export DEMO_R

demo: install
	Rscript -e "$$DEMO_R"

clean:
	rm -rf $(BUILD)
	rm -f src/*.o src/*/*.o src/*.so
