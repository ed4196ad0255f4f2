# The R-written fixtures of the data-file tests: the bundled example's two
# ordinations with site names, as write.csv and write.table write them (R 4.2.2).
sites <- paste0("site", 1:12)
ord <- as.matrix(read.table("../../../examples/ordination.txt"))
sur <- as.matrix(read.table("../../../examples/survey.txt"))
dimnames(ord) <- list(sites, c("NMDS1", "NMDS2"))
dimnames(sur) <- list(sites, c("Axis1", "Axis2"))
write.csv(ord, "ordination.csv")
write.csv(sur, "survey.csv")
# As on Windows, after the byte-order mark that Excel writes.
bom <- file("survey-crlf-bom.csv", "wb")
writeBin(as.raw(c(0xEF, 0xBB, 0xBF)), bom)
write.csv(sur, bom, eol = "\r\n")
close(bom)
write.table(ord, "ordination.tsv", sep = "\t")
write.table(sur, "survey.txt")
# With the blocks of the strata tests as a factor column (R 4.2.2).
block <- factor(rep(c("A", "B", "C"), each = 4))
write.csv(data.frame(ord, block = block), "ordination-blocks.csv")
writeLines(as.character(block), "blocks.txt")
# write.csv2's semicolons and decimal commas, and row numbers as a column of their own.
write.csv2(sur, "survey-csv2.csv")
write.csv(data.frame(id = 1:12, unname(sur)), "survey-id.csv", row.names = FALSE)
# The first two axes of principal component analyses, each scaled to a sum of
# squares of 1 as ordination scores often are, and the same turned by 90
# degrees (R 4.2.2): the equal singular values of their cross-products once
# kept svdcmp from converging in 30 passes.
axes <- function(data, scale) {
  x <- prcomp(data, scale. = scale)$x[, 1:2]
  sweep(x, 2, sqrt(colSums(x^2)), "/")
}
turned <- function(x) x %*% matrix(c(0, 1, -1, 0), 2, dimnames = list(NULL, colnames(x)))
data(doubs, package = "ade4")
data(dune, package = "vegan")
doubs_axes <- axes(doubs$env, TRUE)
dune_axes <- axes(dune, FALSE)
write.csv(doubs_axes, "pca-doubs.csv")
write.csv(turned(doubs_axes), "pca-doubs-turned.csv")
write.csv(dune_axes, "pca-dune.csv")
write.csv(turned(dune_axes), "pca-dune-turned.csv")
