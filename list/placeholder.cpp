// The result list library; its modules arrive with the file-type and result-list work.
