# The commands of the README. Each first installs what is missing, then lets CMake do the rest.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DZORNIVEX_WARNINGS_AS_ERRORS=ON
endif

.PHONY: all deps configure build run demo test bench package format clean

all: build

deps:
	@tools/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@tools/run-program $(BUILD)

demo: build
	@tools/demo $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@tools/bench $(BUILD)

package: build
	cd $(BUILD) && cpack -G DEB
	cmake --build $(BUILD) --target windows_zip

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
