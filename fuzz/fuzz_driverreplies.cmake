if(TARGET veltro_sim)
  veltro_add_fuzzer(driverreplies veltro_device veltro_device_errors veltro_sim)
endif()
