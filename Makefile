# cycledock: make test runs the R and the C++ tests; make install installs.
PKG := cycledock
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
BUILD := build
R_LIB := $(BUILD)/rlib

.PHONY: all deps build check cpp-test test install demo bench fuzz \
        test-sanitize test-valgrind clean

all: test

deps:
	bash tools/install-deps.sh

# The build directory shares its name with the build target, so recipes
# make it themselves instead of naming it as a prerequisite.
build: deps
	mkdir -p $(BUILD)
	cd $(BUILD) && R CMD build --no-build-vignettes ..

check: build
	cd $(BUILD) && _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual $(TARBALL) \
	  > check.log 2>&1; status=$$?; tail -n 25 check.log; exit $$status

cpp-test: deps
	mkdir -p $(BUILD)
	cmake -S tests/cpp -B $(BUILD)/cpp -DCMAKE_BUILD_TYPE=Release > /dev/null
	cmake --build $(BUILD)/cpp -j 4
	$(BUILD)/cpp/cycledock_tests --gtest_brief=1 > $(BUILD)/cpp-test.log 2>&1; \
	  status=$$?; tail -n 15 $(BUILD)/cpp-test.log; exit $$status

# Runs both layers, whatever the first gives, and closes with one summary.
test:
	@r=0; $(MAKE) --no-print-directory check || r=1; \
	 $(MAKE) --no-print-directory cpp-test || r=1; \
	 bash tools/test-summary.sh $(BUILD) || r=1; exit $$r

install: deps
	R CMD INSTALL .

clean:
	rm -rf $(BUILD)
	rm -f src/*.o src/*/*.o src/*.so
