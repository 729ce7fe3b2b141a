vq_add_ct_test(test_ct)
