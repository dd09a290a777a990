# Simplification on the heart and the 1,000,000-face tube, beside meshoptimizer alone.
tv_bench(simplify_bench SOURCES simplify_bench.cpp mesh_inputs.cpp DEPS objects)
target_link_libraries(simplify_bench PRIVATE meshoptimizer::meshoptimizer)
