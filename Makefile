# The two everyday commands: `make test` and `make demo`; `make fuzz` runs the fuzz targets.
PRESET ?= dev
JOBS   ?= $(shell nproc)

.PHONY: all bootstrap configure build test demo fuzz bench clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET) -j $(JOBS) --timeout 300

demo: bootstrap
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS)
	@scripts/demo build/dev

fuzz: bootstrap
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@ctest --preset fuzz -j $(JOBS) --timeout 300 -R '^fuzz\.'

# Every figure a median of three repetitions; the "pair" lines close each program's report.
BENCH_ARGS ?= --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
              --benchmark_display_aggregates_only=true

bench: PRESET = release
bench: build
	@for b in build/release/bin/*_bench; do [ -x "$$b" ] && "$$b" $(BENCH_ARGS); done

clean:
	rm -rf build
