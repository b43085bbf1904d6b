veltro_add_fuzzer(mapfile veltro_map)
