# The pandas-written fixtures of the data-file tests (pandas 1.5.3): the
# bundled example's survey with its rows unnamed (the default index) and named.
import pandas as pd

survey = pd.read_csv("../../../examples/survey.txt", sep=r"\s+", header=None)
survey.to_csv("survey-pandas.csv")
named = survey.set_axis(["Axis1", "Axis2"], axis=1)
named.index = [f"site{i}" for i in range(1, 13)]
named.to_csv("survey-pandas.tsv", sep="\t")
# With the blocks of the strata tests as a column.
named.assign(block=["A"] * 4 + ["B"] * 4 + ["C"] * 4).to_csv("survey-blocks-pandas.csv")
# A named default index (its row numbers 0..11 under "site"), and every field
# quoted, without header and index and with them.
import csv

numbered = named.reset_index(drop=True)
numbered.index.name = "site"
numbered.to_csv("survey-pandas-site.csv")
numbered.to_csv("survey-pandas-quoted.csv", quoting=csv.QUOTE_ALL, header=False, index=False)
numbered.to_csv("survey-pandas-quoted-site.csv", quoting=csv.QUOTE_ALL)
