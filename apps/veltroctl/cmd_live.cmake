# Live values and the error log: the channel layer and the polling threads.
target_link_libraries(veltroctl PRIVATE veltro_channels veltro_device_polling)
