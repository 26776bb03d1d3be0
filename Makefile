# The two commands that matter: `make run [ARGS=MM-DD-YYYY]` and `make test`.
BUILD      ?= build
RELEASE    := $(BUILD)/release
DEBUG      := $(BUILD)/test
BENCHDIR   := $(BUILD)/bench
ARGS       ?=

.PHONY: run test bench build clean

# Build output goes to stderr so that `make run > file` holds only the program's lines.
run: $(RELEASE)/build.ninja
	@cmake --build $(RELEASE) --target fastikal >&2
	@$(RELEASE)/fastikal $(ARGS)

build: $(RELEASE)/build.ninja
	@cmake --build $(RELEASE)

test: $(DEBUG)/build.ninja
	cmake --build $(DEBUG)
	cd $(DEBUG) && ctest --output-on-failure -j$$(nproc)

bench: $(BENCHDIR)/build.ninja
	cmake --build $(BENCHDIR)
	$(BENCHDIR)/fastikal_bench

$(RELEASE)/build.ninja:
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DFASTIKAL_TESTS=OFF >&2

$(DEBUG)/build.ninja:
	cmake -S . -B $(DEBUG) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFASTIKAL_SANITIZE=ON

$(BENCHDIR)/build.ninja:
	cmake -S . -B $(BENCHDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DFASTIKAL_TESTS=OFF -DFASTIKAL_BENCH=ON

clean:
	rm -rf $(BUILD)
