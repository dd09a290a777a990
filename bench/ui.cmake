# The undo history: the cost of a step on the heart, undo and redo on 1,000,000 faces.
tv_bench(undo_bench SOURCES undo_bench.cpp DEPS ui)
