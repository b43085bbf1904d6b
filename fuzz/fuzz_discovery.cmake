if(TARGET veltro_sim)
  veltro_add_fuzzer(discovery veltro_device veltro_sim)
endif()
