# The whole set-up: `make run` and `make test` install what is missing, build and go.
BUILD ?= build
RUN_BUILD ?= $(BUILD)-run
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run install package test bench fuzz soak web clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLM_SANITIZE=ON $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# Runs the most complete program of the pack on the bundled sample pack, from a build of its own:
# optimised and without the sanitizers the tests run under.
$(RUN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLM_SANITIZE=OFF \
	  -DVLM_TESTS=OFF -DVLM_BENCH=OFF $(CMAKE_FLAGS)

# PROGRAM=viewer, appgen, loader or intro; each run starts afresh in $(RUN_BUILD)/run.
PROGRAM ?= viewer
run: deps $(RUN_BUILD)/CMakeCache.txt
	cmake --build $(RUN_BUILD) -j $(JOBS)
	scripts/run-sample $(RUN_BUILD)/bin $(PROGRAM)

# The run build installed: `make install PREFIX=/usr DESTDIR=/tmp/x`; `make package`, its .deb.
PREFIX ?= /usr/local
install: deps $(RUN_BUILD)/CMakeCache.txt
	cmake --build $(RUN_BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(RUN_BUILD) --prefix "$(PREFIX)"

package: deps $(RUN_BUILD)/CMakeCache.txt
	cmake --build $(RUN_BUILD) -j $(JOBS)
	cd $(RUN_BUILD) && cpack -G DEB

# The headless viewer of the run build opens the sample pack's files and the corpus's again and
# again, SOAK_OPENS times, and fails when its heap, descriptors or resident memory grow or a file
# is left behind.
SOAK_OPENS ?= 10000
soak: deps $(RUN_BUILD)/CMakeCache.txt
	cmake --build $(RUN_BUILD) -j $(JOBS)
	scripts/run-soak $(RUN_BUILD) $(SOAK_OPENS)

# Every test runs once and a failure counts; only a window test that failed runs once more, and
# says so ("retried: NAME").
# Then, where `make web` has left a site, the browser tests on it (brought up to date first).
test: build
	scripts/run-tests $(BUILD) $(JOBS)
	if [ -f $(WEB_BUILD)/index.html ]; then $(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) && \
	  scripts/run-web-tests $(WEB_BUILD) $(BUILD)/bin; fi

# The README's pictures in docs/, taken headless from the test build (scripts/make-docs).
.PHONY: docs
docs: build
	scripts/make-docs $(BUILD)/bin docs

# Benchmarks are built without sanitizers so that the figures mean something.
bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLM_SANITIZE=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	scripts/run-bench $(BUILD)-bench

# The fuzz targets (fuzz/) of the test build, each run FUZZ_SECONDS: the tests run each 20 s.
FUZZ_SECONDS ?= 60
fuzz: deps configure
	scripts/run-fuzz $(BUILD) $(FUZZ_SECONDS)

# The web build in $(WEB_BUILD), by Debian's Emscripten: the build tools run from a native build
# of their own ($(WEB_BUILD)/host), the libraries are built from Debian's sources
# (scripts/build-web-deps, into $(WEB_BUILD)/deps). Its JavaScript tools run on the machine's
# Node, which finds Debian's modules (acorn) only through NODE_PATH. WEB_CMAKE_FLAGS=
# -DVLM_WEB_NODE=ON (with a WEB_BUILD of its own) makes modules for Node on the host's files.
WEB_BUILD ?= build-web
WEB_CMAKE_FLAGS ?=
WEB_ENV = NODE_PATH=$${NODE_PATH:+$$NODE_PATH:}/usr/share/nodejs
web:
	@scripts/install-deps web
	[ -f $(WEB_BUILD)/host/CMakeCache.txt ] || cmake -S . -B $(WEB_BUILD)/host -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DVLM_SANITIZE=OFF -DVLM_TESTS=OFF -DVLM_BENCH=OFF $(CMAKE_FLAGS)
	JOBS=$(JOBS) scripts/build-web-deps $(WEB_BUILD)/deps
	[ -f $(WEB_BUILD)/CMakeCache.txt ] || $(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DVLM_TESTS=OFF -DVLM_BENCH=OFF \
	  -DVLM_HOST_BUILD=$(abspath $(WEB_BUILD)/host) $(WEB_CMAKE_FLAGS)
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(RUN_BUILD)
